#pragma once

#include "Service/Records/GitHubRepository.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

namespace vorlix {

// One repository card of the import window's grid, as its delegate paints it: the name (with
// a lock for a private repository), up to three lines of description, the time since the last
// update and the button, "Add", "Open" or "Adding…".
struct RepoTile {
    GitHubRepository repo;
    bool isImporting = false;
    bool isAnyImportInFlight = false;
    bool isAlreadyImported = false;

    static constexpr int height = 140;
    static constexpr int minimumWidth = 240;

    QString buttonTitle() const;
    bool isButtonEnabled() const;
};

// The tiles the grid shows, in order; a view rebuilds them on every change of what they read.
class RepoTileModel : public QAbstractListModel {
public:
    enum Role { TileRole = Qt::UserRole + 1, ButtonTitleRole, ButtonEnabledRole, PrivateRole };

    using QAbstractListModel::QAbstractListModel;

    void setTiles(std::vector<RepoTile> tiles);
    const std::vector<RepoTile>& tiles() const { return m_tiles; }
    const RepoTile* tile(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<RepoTile> m_tiles;
};

// Paints a tile in its cell and runs `onActivate` with the row when its enabled button is
// clicked.
class RepoTileDelegate : public QStyledItemDelegate {
public:
    explicit RepoTileDelegate(std::function<void(int row)> onActivate, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option, const QModelIndex& index) override;

    // Where the button sits in a tile's cell.
    static QRect buttonRect(const QRect& cell, const QString& title, const QFontMetrics& metrics);

private:
    std::function<void(int row)> m_onActivate;
};

} // namespace vorlix
