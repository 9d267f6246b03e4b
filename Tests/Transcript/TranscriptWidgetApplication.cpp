#include <QApplication>

#include <memory>

// The cells and lists are widgets: this binary runs in a QApplication.
std::unique_ptr<QCoreApplication> vorlixMakeTestApplication(int& argc, char** argv)
{
    return std::make_unique<QApplication>(argc, argv);
}
