#pragma once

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

protected:
    explicit TranscriptCell(Kind kind, QWidget* parent);
    virtual void contentChanged() { }
    qreal opacity() const { return m_content.isObsolete ? 0.5 : 1.0; }

private:
    Kind m_kind;
    TranscriptCellContent m_content;
    TranscriptCellEnvironment m_environment;
};

// A button drawn as one symbol, named for assistive technology and tests by its label.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(std::string systemImage, const QString& accessibleName, QWidget* parent);
    void setTint(const QColor& color);
    void setDrawOpacity(qreal opacity);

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
// Runs a looping animation exactly while `active`, leaving a running one undisturbed.
void runWhile(QVariantAnimation* animation, bool active);

} // namespace vorlix
