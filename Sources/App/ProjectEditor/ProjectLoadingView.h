#pragma once

#include <QSplitter>

namespace vorlix {

// What a project window shows while the project it opens is not there yet: a large progress
// indicator in the sidebar's column beside an empty detail column.
class ProjectLoadingView final : public QSplitter {
public:
    static constexpr int sidebarMinimumWidth = 400;
    static constexpr int detailMinimumWidth = 480;
    static constexpr int detailIdealWidth = 600;

    explicit ProjectLoadingView(QWidget* parent = nullptr);
};

} // namespace vorlix
