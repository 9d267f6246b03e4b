#pragma once

#include "Transcript/Cells/TextBlock.h"
#include "Transcript/Cells/TranscriptCellContent.h"
#include "Transcript/Model/TranscriptItemStore.h"

#include <QAbstractButton>
#include <QFont>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QVariantAnimation;

namespace vorlix {

// What a cell is drawn with besides its content: the list's font, the transcript context whose
// handler takes the cells' actions, and the store and row whose expansion state the cell reads
// (absent outside a list that provides them).
struct TranscriptCellEnvironment {
    QFont font;
    TranscriptContext context;
    std::optional<TranscriptCellContext> cellContext;
};

// A text of a cell that the user can select and copy: its block and where the cell draws it.
struct SelectableText {
    TextBlock block;
    QPointF at;
};

// The base of every cell: a widget for one row's content that reports its height for a width.
// A list recycles cells of one kind between rows by handing them new content; `measure` gives a
// row's height without any widget, by the same layout the cell paints.
class TranscriptCell : public QWidget {
public:
    using Kind = TranscriptCellContent::Kind;

    static std::unique_ptr<TranscriptCell> make(Kind kind, QWidget* parent = nullptr);
    static qreal measure(const TranscriptCellContent& content, qreal width, const TranscriptCellEnvironment& environment);

    Kind kind() const { return m_kind; }
    const TranscriptCellContent& content() const { return m_content; }
    const TranscriptCellEnvironment& environment() const { return m_environment; }
    void setContent(const TranscriptCellContent& content, const TranscriptCellEnvironment& environment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The running symbol's opacity animation, when the cell pulses.
    virtual QVariantAnimation* pulseAnimation() const { return nullptr; }

    // The texts are selectable one at a time, as text views are: a drag selects within the text
    // it started in, a double click selects a word, and the copy shortcut copies plain text.
    QString selectedText() const;
    void copySelection() const;
    void clearSelection();

protected:
    explicit TranscriptCell(Kind kind, QWidget* parent);
    virtual void contentChanged() { }
    // The cell's selectable texts in its current layout, always in the same order.
    virtual std::vector<SelectableText> selectableTexts() const { return {}; }
    // The selected part of the text at `index` of selectableTexts(); empty for the others.
    TextRange selectionIn(std::size_t index) const;
    qreal opacity() const { return m_content.isObsolete ? 0.5 : 1.0; }
    // While contentChanged runs: whether the cell still shows the row it showed before (a
    // change of its item, not a recycled cell taking another row), and what that row showed.
    bool continuesRow() const { return m_continuesRow; }
    const TranscriptCellContent& previousContent() const { return m_previousContent; }

    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Selection {
        std::size_t text = 0;
        int anchor = 0;
        int position = 0;
    };
    std::optional<std::size_t> selectableTextAt(const QPointF& point, const std::vector<SelectableText>& texts) const;

    Kind m_kind;
    TranscriptCellContent m_content;
    TranscriptCellEnvironment m_environment;
    TranscriptCellContent m_previousContent;
    bool m_continuesRow = false;
    std::optional<Selection> m_selection;
    bool m_isSelecting = false;
};

// A button drawn as one symbol, named for assistive technology and tests by its label.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(std::string systemImage, const QString& accessibleName, QWidget* parent);
    void setTint(const QColor& color);
    void setDrawOpacity(qreal opacity);
    void setSystemImage(std::string systemImage);
    const std::string& systemImage() const { return m_systemImage; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::string m_systemImage;
    QColor m_tint;
    qreal m_opacity = 1;
};

// The opacity a pulsing symbol is drawn at: from 1 down and back once a second, for as long
// as the call runs.
QVariantAnimation* makePulseAnimation(QWidget* cell);
// A change shown once from 0 to 1 over `milliseconds`, repainting the cell as it runs.
QVariantAnimation* makeTransitionAnimation(QWidget* cell, int milliseconds, const QEasingCurve& curve);
// The progress of a transition: its value while it runs, 1 once it has ended.
qreal transitionProgress(const QVariantAnimation* animation);
// Runs a looping animation exactly while `active`, leaving a running one undisturbed.
void runWhile(QVariantAnimation* animation, bool active);

} // namespace vorlix
