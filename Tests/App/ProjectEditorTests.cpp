/*
 * Checks the rules behind a project's source panes without a server: how a file row is named,
 * tinted and matched to a filter, which editor language or preview a path gets, where added files
 * go, and what the trash confirmation says. Most tests run a table of cases through a static
 * function or a small label value, so a new rule is usually one more row. The source editor and
 * loading view tests build real widgets and read their state back.
 */
#include "App/ProjectEditor/ProjectEditorView.h"
#include "App/ProjectEditor/ProjectFileList.h"
#include "App/ProjectEditor/ProjectFileNodeLabel.h"
#include "App/ProjectEditor/VorlixMacSourceEditor.h"
#include "App/State/AppStateManager.h"
#include "Base/Settings/UserDefaults.h"
#include "SourceEditor/Editor/SourceTextView.h"
#include "SourceEditor/VorlixSourceEditor.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vorlix {
namespace {

ProjectFileNode fileNode(const char* path) { return ProjectFileNode::file(ProjectFilePath(path)); }
ProjectFileNode folderNode(const char* path, ProjectFileNode::Children children = {}) { return ProjectFileNode::directory(ProjectFilePath(path), std::move(children)); }

// The defaults are a light, active row without prominence, so a test names only what it changes.
QColor tint(const ProjectFileNode& node, bool dark = false, bool prominent = false, bool active = true)
{
    return ProjectFileNodeLabel::IconStyle { node }.resolve(FileRowEnvironment { dark, prominent, active });
}

// The kind comes from the node's type and its exact, case-sensitive name. App.xcodeproj is a plain
// folder as a directory but a hammer as a file, and Project.json gets the app symbol where
// project.json is ordinary JSON. A recognised file's title drops its extension; an unrecognised
// one, such as Main.SWIFT, keeps its whole name.
TEST(ProjectFileNodeLabel, ShowsEachKindWithItsSymbolNameAndTint)
{
    struct Case {
        ProjectFileNode node;
        const char* symbol;
        const char* title;
        QColor light;
    };
    const QColor folder = QColor::fromRgbF(0, 0.6613380313F, 1.0F);
    const QColor blue = QColor::fromRgbF(0, 0.4316497147F, 0.9956911206F);
    const QColor other = QColor::fromRgbF(0.2928986549F, 0.4990918636F, 0.5854388475F);
    const QColor swift = QColor::fromRgbF(1.0F, 0.4428959489F, 0.1785286367F);
    const QColor json = QColor::fromRgbF(1.0F, 0, 0);
    const std::vector<Case> cases {
        { folderNode("App.xcodeproj"), "folder.fill", "App.xcodeproj", folder },
        { fileNode("Config/Project.json"), "app.grid", "Project", blue },
        { fileNode("Config/project.json"), "curlybraces", "project", json },
        { fileNode("Main.SWIFT"), "doc", "Main.SWIFT", other },
        { fileNode("Makefile"), "doc", "Makefile", other },
        { fileNode(".env"), "doc", ".env", other },
        { fileNode("Info.plist"), "list.bullet.rectangle", "Info", other },
        { fileNode("ContentView.swift"), "swift", "ContentView", swift },
        { fileNode("App.entitlements"), "ticket", "App", QColor::fromRgbF(1.0F, 0.7234054208F, 0) },
        { fileNode("Tool.xcodeproj"), "hammer", "Tool", blue },
    };
    for (const auto& c : cases) {
        const ProjectFileNodeLabel label { c.node, "" };
        EXPECT_EQ(label.symbolName(), c.symbol) << c.node.path().description();
        EXPECT_EQ(label.displayName(), c.title) << c.node.path().description();
        EXPECT_EQ(tint(c.node), c.light) << c.node.path().description();
    }
    EXPECT_EQ(tint(fileNode("A.swift"), true), QColor::fromRgbF(1.0F, 0.5871932507F, 0.1580181122F));
    // Prominence replaces the file's own colour with white.
    EXPECT_EQ(tint(fileNode("A.swift"), false, true), QColor(Qt::white));
    // An inactive row fades to 0.2 alpha whether or not it is prominent, and for folders as well
    // as files.
    EXPECT_FLOAT_EQ(tint(fileNode("A.swift"), false, true, false).alphaF(), 0.2F);
    EXPECT_FLOAT_EQ(tint(folderNode("Views"), true, false, false).alphaF(), 0.2F);
}

// The emphasis is a start and a length within the shown title, not the path. For "view" in
// ContentView.swift the title is ContentView, so the match starts at 7 and runs for 4, ignoring
// case. Accents are ignored both ways: "e" finds the last letter of Café at 3, and "é" finds the
// first e of Resume at 1. A row is dimmed only when its title has a match to stand out, so an
// empty query dims nothing.
TEST(ProjectFileNodeLabel, MarksTheFirstMatchOfTheFilterAndDimsTheRest)
{
    struct Case {
        ProjectFileNode node;
        std::string query;
        bool dimmed;
        std::optional<std::pair<int, int>> emphasis;
    };
    const std::vector<Case> cases {
        { fileNode("Sources/Views/ContentView.swift"), "view", true, std::pair { 7, 4 } },
        { folderNode("Sources/Views"), "view", true, std::pair { 0, 4 } },
        { folderNode("Sources"), "view", false, std::nullopt },
        // The filter found it by its full name; the title leaves the match out.
        { fileNode("ContentView.swift"), "swift", false, std::nullopt },
        { fileNode("Caf\u00e9.txt"), "e", true, std::pair { 3, 1 } },
        { fileNode("Resume.txt"), "\u00e9", true, std::pair { 1, 1 } },
        { fileNode("Main.swift"), "", false, std::nullopt },
    };
    for (const auto& c : cases) {
        const auto label = ProjectFileNodeLabel { c.node, c.query }.label();
        EXPECT_EQ(label.isDimmed, c.dimmed) << c.node.path().description() << " / " << c.query;
        EXPECT_EQ(label.emphasis, c.emphasis) << c.node.path().description() << " / " << c.query;
    }
}

TEST(VorlixMacSourceEditor, PicksTheLanguageByTheLowerCasedExtension)
{
    using Language = VorlixSourceEditor::Language;
    // Extensions without a language of their own, and files with none, fall back to Swift.
    const std::vector<std::pair<std::optional<std::string>, Language>> cases {
        { "MD", Language::markdown },
        { "markdown", Language::markdown },
        { "H", Language::c },
        { "c", Language::c },
        { "SH", Language::bash },
        { "bash", Language::bash },
        { "json", Language::json },
        { "html", Language::swift },
        { "resolved", Language::swift },
        { std::nullopt, Language::swift },
    };
    for (const auto& [extension, language] : cases)
        EXPECT_EQ(VorlixMacSourceEditor::language(extension), language) << extension.value_or("none");
}

TEST(VorlixMacSourceEditor, ShowsTheReadOnlyBarAndFollowsTheDisplaySettings)
{
    // In-memory defaults keep the test away from the user's stored settings and start the font
    // size at its default of 14.
    AppStateManager settings(UserDefaults::makeInMemory());
    Observable<std::string> text(std::string("let a = 1\n"));
    VorlixMacSourceEditor readOnly(Binding<std::string>::of(text), "swift", false, &settings);
    // The editor is never shown, so isVisible() would be false either way; isHidden() tells
    // whether the bar itself was hidden.
    EXPECT_FALSE(readOnly.readOnlyIndicator()->isHidden());
    EXPECT_EQ(readOnly.editor()->lastFontSize(), 14.0);
    // Building the editor may already have applied fonts, so later counts are measured from here.
    const int applied = readOnly.editor()->fontApplyCount();
    settings.setSourceEditorFontSize(FontSize::size15);
    EXPECT_EQ(readOnly.editor()->fontApplyCount(), applied + 1);
    settings.setSourceEditorLineWrappingEnabled(false);
    EXPECT_EQ(readOnly.editor()->fontApplyCount(), applied + 1) << "the same size sets no fonts";
    EXPECT_EQ(readOnly.editor()->textView()->lineWrapMode(), QPlainTextEdit::NoWrap);

    VorlixMacSourceEditor editable(Binding<std::string>::of(text), "swift", true, &settings);
    EXPECT_TRUE(editable.readOnlyIndicator()->isHidden());
}

// Only a known extension of a non-text kind leads to the preview. A missing, unknown or empty
// extension, as in "trailing.", opens as text.
TEST(ProjectEditorView, OpensTextInTheEditorAndOtherDataInThePreview)
{
    const std::vector<std::pair<const char*, bool>> cases {
        { "Assets/icon.png", true },
        { "Docs/manual.pdf", true },
        { "Sources/Main.swift", false },
        { "data.json", false },
        { "notes.md", false },
        { "Makefile", false },
        { ".gitignore", false },
        { "archive.unknownextension", false },
        { "trailing.", false },
    };
    for (const auto& [path, preview] : cases)
        EXPECT_EQ(ProjectEditorView::opensInPreview(ProjectFilePath(path)), preview) << path;
}

TEST(ProjectFileList, TargetsAddFilesAtTheAppFolderOrTheSelectionsFolder)
{
    const ProjectFileNode::Children withApp { folderNode("App", { fileNode("App/Main.swift") }), folderNode("Sources") };
    // Neither entry qualifies: the folder has the wrong case and the entry with the right name is
    // a file, so the target falls back to the root.
    const ProjectFileNode::Children lowerCase { folderNode("app"), fileNode("App") };
    EXPECT_EQ(ProjectFileList::addFilesButtonTarget(withApp), ProjectFilePath("App"));
    EXPECT_EQ(ProjectFileList::addFilesButtonTarget(lowerCase), ProjectFilePath::root());

    const ProjectFileNode::Children tree { folderNode("Sources", { folderNode("Sources/Views", { fileNode("Sources/Views/Row.swift") }) }),
        fileNode("README.md") };
    struct Case {
        std::set<ProjectFilePath> selection;
        const char* title;
        ProjectFilePath target;
    };
    // One selected file targets its parent folder and one selected folder targets itself.
    // README.md has the root as parent, which has no name to show, so the title stays plain.
    // Several selected items, or none, also target the root, even when one of them is a folder.
    const std::vector<Case> cases {
        { { ProjectFilePath("Sources/Views/Row.swift") }, "Add Files to \u201cViews\u201d\u2026", ProjectFilePath("Sources/Views") },
        { { ProjectFilePath("Sources/Views") }, "Add Files to \u201cViews\u201d\u2026", ProjectFilePath("Sources/Views") },
        { { ProjectFilePath("README.md") }, "Add Files\u2026", ProjectFilePath::root() },
        { { ProjectFilePath("README.md"), ProjectFilePath("Sources") }, "Add Files\u2026", ProjectFilePath::root() },
        { {}, "Add Files\u2026", ProjectFilePath::root() },
    };
    for (const auto& c : cases) {
        const auto entry = ProjectFileList::addFilesEntry(c.selection, tree);
        EXPECT_EQ(entry.title, QString::fromUtf8(c.title));
        EXPECT_EQ(entry.target, c.target);
    }
}

// A single item is named by its last path component alone, and several are only counted. The root
// has no name to quote, so it gets the general question.
TEST(ProjectFileList, NamesWhatMovesToTheTrashInTheConfirmationTitle)
{
    EXPECT_EQ(ProjectFileList::deleteConfirmationTitle({ ProjectFilePath("Sources/Main.swift") }),
        QString::fromUtf8("Do you want to move \u201cMain.swift\u201d to the Trash?"));
    EXPECT_EQ(ProjectFileList::deleteConfirmationTitle({ ProjectFilePath("a"), ProjectFilePath("b/c"), ProjectFilePath("d") }),
        QStringLiteral("Do you want to move 3 items to the Trash?"));
    EXPECT_EQ(ProjectFileList::deleteConfirmationTitle({ ProjectFilePath::root() }), QStringLiteral("Move to Trash?"));
}

} // namespace
} // namespace vorlix

#include "App/ProjectEditor/ProjectLoadingView.h"

namespace vorlix {
namespace {

TEST(ProjectLoadingView, KeepsBothColumnsAtTheirMinimumWidths)
{
    ProjectLoadingView view;
    view.resize(700, 400);
    view.show();
    // Asks for a narrow sidebar of 100, which the view may widen to keep its minimum. Events are
    // processed before measuring so that the layout has settled.
    view.setSizes({ 100, 600 });
    QCoreApplication::processEvents();
    EXPECT_GE(view.widget(0)->width(), ProjectLoadingView::sidebarMinimumWidth);
    // The detail column is checked by the minimum set on it, not by its present width, which at
    // about 600 could pass without any minimum.
    EXPECT_GE(view.widget(1)->minimumWidth(), ProjectLoadingView::detailMinimumWidth);
}

} // namespace
} // namespace vorlix
