#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace vorlix {

// The editing surface: plain text with a line-number gutter, brackets and quotes completed in
// pairs, and new lines indented like the one before (four spaces deeper after "{"). Main
// thread.
class SourceTextView final : public QPlainTextEdit {
public:
    static constexpr int indentWidth = 4;

    explicit SourceTextView(QWidget* parent = nullptr);

    // Called for the platform's Find keys (Ctrl-F).
    std::function<void()> onFind;

    int gutterWidth() const;
    QWidget* gutter() const { return m_gutter; }
    void paintGutter(QPaintEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool insertPair(QChar open);
    bool skipClosing(QChar close);
    bool deletePair();
    void insertNewLine();
    void updateGutterWidth();
    void updateGutter(const QRect& rect, int dy);

    QWidget* m_gutter;
    // The line last numbered in bold.
    int m_gutterCurrentLine = -1;
};

} // namespace vorlix
