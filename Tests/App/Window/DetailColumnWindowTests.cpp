// The detail column's source side on a real X server: the project's files filtered beside a
// Swift file in the editor, as a picture kept in the build folder to look at.
#include "App/ProjectEditor/ProjectEditorView.h"
#include "App/ProjectEditor/ProjectFileNodeLabel.h"
#include "App/ProjectEditor/VorlixMacSourceEditor.h"
#include "App/State/AppStateManager.h"
#include "Base/Settings/UserDefaults.h"
#include "SourceEditor/Editor/SourceTextView.h"
#include "SourceEditor/Highlighting/SourceEditorTheme.h"
#include "SourceEditor/Highlighting/TreeSitterHighlighter.h"
#include "SourceEditor/VorlixSourceEditor.h"
#include "Support/AwaitTask.h"
#include "UIShared/Files/FileList.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>

namespace vorlix {
namespace {

// Puts a project editor and a file list side by side in a bare window, types a filter, and checks
// the tree's expansion and the colours of the source. It first asks the widgets for their state,
// then looks for the same colours in a grabbed picture, which it also saves. The widgets are bound
// to values local to the test, with no session behind them. This Swift text holds both a comment
// and keywords because the picture is searched for both colours.
const char* contentView = R"(import SwiftUI

// The list of rows, newest first.
struct ContentView: View {
    let rows = ["Alpha", "Beta"]
    var body: some View {
        List(rows, id: \.self) { row in
            RowView(title: row).padding(4)
        }
    }
}
)";

// Whether some pixel of the picture is close to the colour.
bool shows(const QImage& picture, const QColor& colour)
{
    // Adds up the differences of the three channels, because smoothed text rarely has the exact
    // colour. A pixel 10 off in each channel gives 30 and counts; one 15 off in each gives 45 and
    // does not. The first match ends the search, and an empty picture gives false.
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) + std::abs(pixel.blue() - colour.blue()) < 40)
                return true;
        }
    }
    return false;
}

TEST(DetailColumnWindow, ShowsTheFilteredTreeBesideHighlightedSwift)
{
    // The settings and the observables come before the column, so they outlive the widgets that
    // refer to them.
    AppStateManager settings(UserDefaults::makeInMemory());
    Observable<std::string> text { std::string(contentView) };
    Observable<std::set<ProjectFilePath>> selected;
    Observable<std::set<ProjectFilePath>> expanded;

    QWidget column;
    column.resize(900, 520);
    auto* row = new QHBoxLayout(&column);
    row->setContentsMargins(0, 0, 0, 0);
    auto* editor = new ProjectEditorView(ProjectReference(AgentProjectID("p1")), Binding<std::string>::of(text),
        ProjectFilePath("Sources/Views/ContentView.swift"), false, ProjectEditorView::Services { nullptr, nullptr, nullptr, &settings }, &column);
    row->addWidget(editor, 1);
    // The first function decides which nodes remain for a query; the second makes a row's label
    // and gets the query too.
    auto* list = new FileList<ProjectFileNode, QUrl>(Binding<std::set<ProjectFilePath>>::of(selected), Binding<std::set<ProjectFilePath>>::of(expanded),
        [](const std::vector<ProjectFileNode>& nodes, const std::string& query) { return ProjectFileNode::filtered(nodes, query); },
        [](const ProjectFileNode& node, const std::string& query) { return ProjectFileNodeLabel { node, query }.label(); }, nullptr, &column);
    // The list keeps 260 of the column's 900 pixels, and the editor, which has the stretch, takes
    // what remains.
    list->setFixedWidth(260);
    row->addWidget(list);
    const auto file = [](const char* path) { return ProjectFileNode::file(ProjectFilePath(path)); };
    list->setRootFiles({ ProjectFileNode::directory(ProjectFilePath("Sources"),
                             { ProjectFileNode::directory(ProjectFilePath("Sources/Views"),
                                   { file("Sources/Views/ContentView.swift"), file("Sources/Views/RowView.swift") }),
                                 file("Sources/App.swift") }),
        file("Info.plist"), file("Project.json") });
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    QTest::keyClicks(list->filterField()->findChild<QLineEdit*>(), "view");
    EXPECT_TRUE(list->isFiltering());
    // The names contain "View" with a capital, so matching has to ignore case. ContentView.swift
    // and RowView.swift match, and both folders above them, Sources and Sources/Views, have to be
    // open for them to show.
    EXPECT_EQ(list->filterState().expandedPaths, (std::set { ProjectFilePath("Sources"), ProjectFilePath("Sources/Views") }));
    // Runs events for a while so that highlighting and painting can catch up before colours are
    // read.
    QTest::qWait(200);

    // Ends the test here if there is no source editor, since the next line dereferences it.
    ASSERT_TRUE(editor->sourceEditor());
    auto* source = editor->sourceEditor()->editor();
    // The first "struct" in the text is the keyword itself; the comment above it does not contain
    // the word.
    const int at = source->textView()->toPlainText().indexOf(QStringLiteral("struct"));
    EXPECT_EQ(source->highlighter()->colourAt(at), SourceEditorTheme::Colour::keyword);

    const QImage picture = column.grab().toImage();
    // The theme has separate light and dark colours. Choosing by the palette's base colour lets
    // the check hold under either desktop setting.
    const bool dark = column.palette().color(QPalette::Base).lightnessF() < 0.5;
    const auto& theme = SourceEditorTheme::shared();
    // The editor's half shows keywords and comments in their colours.
    const QImage editorPart = picture.copy(0, 0, editor->width(), picture.height());
    EXPECT_TRUE(shows(editorPart, theme.color(SourceEditorTheme::Colour::keyword, dark)));
    EXPECT_TRUE(shows(editorPart, theme.color(SourceEditorTheme::Colour::comment, dark)));

    const QString folder = QStringLiteral(VORLIX_SCREENSHOT_DIR);
    // Saving does not create missing folders, so the folder is made first.
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/detail-column-filtered.png");
    ASSERT_TRUE(picture.save(path));
    std::cout << "Screenshot: " << path.toStdString() << '\n';
}

} // namespace
} // namespace vorlix
