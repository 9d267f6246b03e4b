/*
 * Draws named vector symbols in a chosen colour, straight into a painter, as a pixmap or as an
 * icon. The SVG fragments sit in one constant table: paintSymbol looks a name up, colours the
 * fragment and renders it, symbolPixmap puts Qt's pixmap cache in front of that, and symbolIcon
 * returns an icon whose engine calls symbolPixmap when a request first needs a size. A name the
 * table lacks draws blank and is recorded in a shared set, which missingSymbols lists. That set
 * has no lock and QPixmap belongs to the GUI thread, so callers stay on that thread.
 */
#include "Graphics/Symbols/Icons.h"

#include "Base/Logging/Logger.h"

#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QSet>
#include <QSvgRenderer>

#include <cstddef>
#include <iterator>

namespace vorlix {

namespace {

// 24 × 24 outlines in the colour "currentColor".
const QHash<QString, QString>& symbols()
{
    // Built on the first call and constant from then on. Each value is the inside of an SVG
    // picture without its root element, which paintSymbol adds. Only the word currentColor is
    // replaced when drawing: a detail written as white or black keeps that colour, like the white
    // cross on the coloured disc of xmark.circle.fill. Outlined shapes spell out a fill of none
    // because SVG fills with black by default; a bare straight line has no inside and can leave it
    // out. A key must be unique, since a second entry would replace the first.
    static const QHash<QString, QString> table {
        { "magnifyingglass",
            R"(<circle cx="10" cy="10" r="6.5" fill="none" stroke="currentColor" stroke-width="2.2"/><path d="M15 15l6 6" stroke="currentColor" stroke-width="2.6" stroke-linecap="round"/>)" },
        { "xmark.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M8 8l8 8M16 8l-8 8" stroke="white" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "exclamationmark.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M12 6.5v7" stroke="white" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="17.2" r="1.4" fill="white"/>)" },
        { "plus.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M12 7v10M7 12h10" stroke="white" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "diamond.fill", R"(<path d="M12 6L18 12L12 18L6 12Z" fill="currentColor"/>)" },
        { "app.dashed",
            R"(<rect x="3" y="3" width="18" height="18" rx="5" fill="none" stroke="currentColor" stroke-width="2" stroke-dasharray="3.2 2.6"/>)" },
        { "appstore",
            R"(<path d="M10 4L4.5 19M14 4l5.5 15M7 13h10M2.5 19h4M17.5 19h4" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "exclamationmark.triangle",
            R"(<path d="M12 3L22 20H2z" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linejoin="round"/><path d="M12 9v5" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="17" r="1.3" fill="currentColor"/>)" },
        { "exclamationmark.triangle.fill",
            R"(<path d="M12 2.5L22.5 20.5H1.5z" fill="currentColor" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round"/><path d="M12 9v5" stroke="black" stroke-opacity="0.75" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="17" r="1.3" fill="black" fill-opacity="0.75"/>)" },
        { "person.slash",
            R"(<circle cx="12" cy="8" r="4" fill="none" stroke="currentColor" stroke-width="2"/><path d="M4 21c0-4.4 3.6-7 8-7s8 2.6 8 7" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M3 3l18 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "person.crop.circle.badge.exclamationmark.fill",
            R"(<circle cx="11" cy="12" r="10" fill="currentColor"/><circle cx="11" cy="9.5" r="3.5" fill="white" fill-opacity="0.85"/><path d="M4.5 18.5c1.5-2.6 3.8-3.8 6.5-3.8s5 1.2 6.5 3.8" fill="none" stroke="white" stroke-opacity="0.85" stroke-width="2"/><circle cx="19.5" cy="5" r="4.5" fill="currentColor" stroke="white" stroke-width="1.2"/><path d="M19.5 2.8v2.6" stroke="white" stroke-width="1.5" stroke-linecap="round"/><circle cx="19.5" cy="7.3" r="0.8" fill="white"/>)" },
        { "iphone",
            R"(<rect x="7" y="2" width="10" height="20" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M10.5 4.5h3" stroke="currentColor" stroke-width="1.6" stroke-linecap="round"/>)" },
        { "ipad.landscape",
            R"(<rect x="2" y="5" width="20" height="14" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="19.5" cy="12" r="0.9" fill="currentColor"/>)" },
        { "macbook",
            R"(<rect x="4" y="5" width="16" height="11" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M1.5 19h21" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "applewatch",
            R"(<rect x="6" y="6" width="12" height="12" rx="3.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M9 6V2.5h6V6M9 18v3.5h6V18" fill="none" stroke="currentColor" stroke-width="1.8"/>)" },
        { "questionmark",
            R"(<path d="M8.5 8.5a3.5 3.5 0 1 1 5 3.2c-1 .5-1.5 1.2-1.5 2.3v1" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="19" r="1.3" fill="currentColor"/>)" },
        { "square.and.arrow.up",
            R"(<path d="M8 10H5v11h14V10h-3" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M12 15V2.5M8 6.5l4-4 4 4" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "square.and.arrow.up.on.square",
            R"(<path d="M10.5 9H8v10h13V9h-2.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M14.5 14V2.5M11 6l3.5-3.5L18 6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M4 12v8.5A1.5 1.5 0 0 0 5.5 22H17" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)" },
        { "cable.connector",
            R"(<rect x="8" y="3" width="8" height="9" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M10.5 3V1.5M13.5 3V1.5M12 12v9" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "trash",
            R"(<path d="M4 6h16M9.5 6V3.5h5V6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M6 6l1 15h10l1-15" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        { "shield.lefthalf.filled",
            R"(<path d="M12 2.5l8 3v6c0 5-3.5 8.5-8 10-4.5-1.5-8-5-8-10v-6z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M12 2.5v19c-4.5-1.5-8-5-8-10v-6z" fill="currentColor"/>)" },
        { "github",
            R"(<path d="M12 2a10 10 0 0 0-3.2 19.5c.5.1.7-.2.7-.5v-1.8c-2.8.6-3.4-1.2-3.4-1.2-.5-1.2-1.1-1.5-1.1-1.5-.9-.6.1-.6.1-.6 1 .1 1.5 1 1.5 1 .9 1.5 2.3 1.1 2.9.8.1-.6.3-1.1.6-1.3-2.2-.3-4.6-1.1-4.6-5 0-1.1.4-2 1-2.7-.1-.3-.4-1.3.1-2.7 0 0 .8-.3 2.7 1a9.4 9.4 0 0 1 5 0c1.9-1.3 2.7-1 2.7-1 .5 1.4.2 2.4.1 2.7.6.7 1 1.6 1 2.7 0 3.9-2.3 4.7-4.6 5 .4.3.7.9.7 1.9V21c0 .3.2.6.7.5A10 10 0 0 0 12 2z" fill="currentColor"/>)" },
        { "plus",
            R"(<path d="M12 4v16M4 12h16" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/>)" },
        { "applewatch.slash",
            R"(<rect x="6" y="6" width="12" height="12" rx="3.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M9 6V2.5h6V6M9 18v3.5h6V18" fill="none" stroke="currentColor" stroke-width="1.8"/><path d="M3 3l18 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "ipad.landscape.and.iphone.slash",
            R"(<rect x="2" y="5" width="15" height="11" rx="2" fill="none" stroke="currentColor" stroke-width="1.8"/><rect x="15" y="9" width="7" height="12" rx="1.8" fill="none" stroke="currentColor" stroke-width="1.8"/><path d="M3 3l18 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "xmark",
            R"(<path d="M6 6l12 12M18 6L6 18" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/>)" },
        { "chevron.up.chevron.down",
            R"(<path d="M7 9.5l5-5 5 5M7 14.5l5 5 5-5" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "square.and.pencil",
            R"(<path d="M11 4H5a1.5 1.5 0 0 0-1.5 1.5v13.5A1.5 1.5 0 0 0 5 20.5h13.5a1.5 1.5 0 0 0 1.5-1.5v-6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M18 2.8l3.2 3.2-9 9H9v-3.2z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        { "app.grid",
            R"(<rect x="3" y="3" width="7.5" height="7.5" rx="2" fill="none" stroke="currentColor" stroke-width="1.2"/><rect x="13.5" y="3" width="7.5" height="7.5" rx="2" fill="none" stroke="currentColor" stroke-width="1.2"/><rect x="3" y="13.5" width="7.5" height="7.5" rx="2" fill="none" stroke="currentColor" stroke-width="1.2"/><rect x="13.5" y="13.5" width="7.5" height="7.5" rx="2" fill="none" stroke="currentColor" stroke-width="1.2"/>)" },
        { "puzzlepiece.extension",
            R"(<path d="M4 8h4a2.5 2.5 0 1 1 5 0h4v4a2.5 2.5 0 1 1 0 5v4H4z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        { "shippingbox",
            R"(<path d="M3.5 7.5L12 3l8.5 4.5v9L12 21l-8.5-4.5z M3.5 7.5L12 12l8.5-4.5M12 12v9M7.8 5.2l8.5 4.6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "ellipsis",
            R"(<circle cx="5" cy="12" r="2" fill="currentColor"/><circle cx="12" cy="12" r="2" fill="currentColor"/><circle cx="19" cy="12" r="2" fill="currentColor"/>)" },
        { "person.crop.circle",
            R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="12" cy="10" r="3.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M6 18.5c1.5-2.5 3.5-3.5 6-3.5s4.5 1 6 3.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "info.circle",
            R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M12 11v6" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/><circle cx="12" cy="7.5" r="1.3" fill="currentColor"/>)" },
        { "bolt.slash.fill",
            R"(<path d="M13.5 2L5 13.5h6L9.5 22 19 10h-6z" fill="currentColor" stroke="currentColor" stroke-width="1" stroke-linejoin="round"/><path d="M3 3l18 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "ipad.gen2.landscape",
            R"(<rect x="2" y="5" width="20" height="14" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="19.5" cy="12" r="0.9" fill="currentColor"/>)" },
        { "laptopcomputer",
            R"(<rect x="4" y="5" width="16" height="11" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M1.5 19h21" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "openai.logo",
            R"(<path d="M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M12 3v9l7.8 4.5M12 12l-7.8 4.5" fill="none" stroke="currentColor" stroke-width="1.6"/>)" },
        { "claude",
            R"(<path d="M12 2.5v19M2.5 12h19M5.3 5.3l13.4 13.4M18.7 5.3L5.3 18.7" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "arrow.triangle.branch",
            R"(<path d="M7 21V9a4 4 0 0 1 4-4h6M14 2l3 3-3 3M7 14a4 4 0 0 0 4 4h6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "arrow.up.forward.app",
            R"(<rect x="3" y="3" width="18" height="18" rx="4" fill="none" stroke="currentColor" stroke-width="2"/><path d="M9 15l6-6M10 9h5v5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "arrow.triangle.pull",
            R"(<circle cx="6" cy="5" r="2.2" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="6" cy="19" r="2.2" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="18" cy="19" r="2.2" fill="none" stroke="currentColor" stroke-width="2"/><path d="M6 7.2v9.6M18 16.8V9a3 3 0 0 0-3-3h-4M13 3.5L10.5 6 13 8.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "sidebar.left",
            R"(<rect x="2.5" y="4" width="19" height="16" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M9 4v16" stroke="currentColor" stroke-width="2"/>)" },
        { "arrow.up.arrow.down",
            R"(<path d="M8 20V4M4 8l4-4 4 4M16 4v16M12 16l4 4 4-4" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "bolt.fill",
            R"(<path d="M13.5 2L5 13.5h6L9.5 22 19 10h-6z" fill="currentColor" stroke="currentColor" stroke-width="1" stroke-linejoin="round"/>)" },
        { "app",
            R"(<rect x="3" y="3" width="18" height="18" rx="5" fill="none" stroke="currentColor" stroke-width="2"/>)" },
        { "hourglass",
            R"(<path d="M6 2.5h12M6 21.5h12" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M7.5 2.5c0 5 9 6 9 9.5s-9 4.5-9 9.5M16.5 2.5c0 5-9 6-9 9.5s9 4.5 9 9.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        { "clock.arrow.trianglehead.counterclockwise.rotate.90",
            R"(<path d="M4.5 12a8 8 0 1 0 2.3-5.6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M3.5 3.5v4h4" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/><path d="M12.5 8v4.5l3 2" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "doc",
            R"(<path d="M6 2h8l5 5v15H6z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M14 2v5h5" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        // What app icons are drawn from: the agents and the project settings name these.
        { "star",
            R"(<path d="M12 2.8l2.8 5.9 6.4.8-4.7 4.4 1.2 6.4L12 17.2l-5.7 3.1 1.2-6.4-4.7-4.4 6.4-.8z" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>)" },
        { "star.fill",
            R"(<path d="M12 2.8l2.8 5.9 6.4.8-4.7 4.4 1.2 6.4L12 17.2l-5.7 3.1 1.2-6.4-4.7-4.4 6.4-.8z" fill="currentColor" stroke="currentColor" stroke-width="1.2" stroke-linejoin="round"/>)" },
        { "heart",
            R"(<path d="M12 20.5S3 15 3 8.8A4.8 4.8 0 0 1 12 6.5a4.8 4.8 0 0 1 9 2.3C21 15 12 20.5 12 20.5z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        { "heart.fill",
            R"(<path d="M12 20.5S3 15 3 8.8A4.8 4.8 0 0 1 12 6.5a4.8 4.8 0 0 1 9 2.3C21 15 12 20.5 12 20.5z" fill="currentColor"/>)" },
        { "circle.fill", R"(<circle cx="12" cy="12" r="9" fill="currentColor"/>)" },
        { "checkmark",
            R"(<path d="M4.5 12.5l5 5 10-11" fill="none" stroke="currentColor" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "checkmark.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M7 12.5l3.5 3.5 6.5-7.5" fill="none" stroke="white" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "paperclip",
            R"(<path d="M16.5 7.5l-7.4 7.4a2 2 0 0 0 2.8 2.8l7.8-7.8a4 4 0 0 0-5.7-5.7l-8 8a6 6 0 0 0 8.5 8.5l6.5-6.5" fill="none" stroke="currentColor" stroke-width="1.9" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "photo",
            R"(<rect x="2.5" y="4.5" width="19" height="15" rx="2.5" fill="none" stroke="currentColor" stroke-width="1.9"/><circle cx="8.5" cy="9.5" r="1.8" fill="currentColor"/><path d="M3.5 17.5l5-5 3.5 3.5 3-3 5.5 5.5" fill="none" stroke="currentColor" stroke-width="1.9" stroke-linejoin="round"/>)" },
        { "camera.viewfinder",
            R"(<path d="M3 8V5.5A2.5 2.5 0 0 1 5.5 3H8M16 3h2.5A2.5 2.5 0 0 1 21 5.5V8M21 16v2.5a2.5 2.5 0 0 1-2.5 2.5H16M8 21H5.5A2.5 2.5 0 0 1 3 18.5V16" fill="none" stroke="currentColor" stroke-width="1.9" stroke-linecap="round"/><rect x="6.5" y="8.5" width="11" height="8" rx="1.5" fill="none" stroke="currentColor" stroke-width="1.7"/><circle cx="12" cy="12.5" r="2" fill="none" stroke="currentColor" stroke-width="1.7"/>)" },
        { "house.fill",
            R"(<path d="M12 3l9.5 8.5H19V21h-5v-6h-4v6H5v-9.5H2.5z" fill="currentColor" stroke="currentColor" stroke-width="1" stroke-linejoin="round"/>)" },
        { "leaf.fill",
            R"(<path d="M20.5 3.5C9 3.5 4 8.5 4 15c0 2 .6 3.6 1.5 4.8C7 14 11 10.5 15 9c-3.5 2.3-6.4 5.7-8 10.4 1.2.7 2.6 1.1 4.1 1.1 6.6 0 9.4-6.4 9.4-17z" fill="currentColor"/>)" },
        { "flame.fill",
            R"(<path d="M12 2c1 4 5 6 5 11a5 5 0 0 1-10 0c0-2.5 1.3-4 2.5-5 0 2 .8 3 2 3.5C10.5 8 11.5 5 12 2z" fill="currentColor"/>)" },
        { "bell.fill",
            R"(<path d="M12 2.5a6 6 0 0 0-6 6v5L4 17h16l-2-3.5v-5a6 6 0 0 0-6-6z" fill="currentColor"/><path d="M9.5 19a2.5 2.5 0 0 0 5 0z" fill="currentColor"/>)" },
        { "book.fill",
            R"(<path d="M3 4.5c3-1 6-1 8.5.8V20c-2.5-1.6-5.5-1.6-8.5-.6zM21 4.5c-3-1-6-1-8.5.8V20c2.5-1.6 5.5-1.6 8.5-.6z" fill="currentColor"/>)" },
        { "camera.fill",
            R"(<path d="M3 7.5h4l1.8-2.5h6.4L17 7.5h4V19H3z" fill="currentColor" stroke="currentColor" stroke-width="1" stroke-linejoin="round"/><circle cx="12" cy="13" r="3.6" fill="white" fill-opacity="0.9"/>)" },
        { "cart.fill",
            R"(<path d="M2.5 3.5h3l2.3 11h10.5l2.2-8H7" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round" stroke-linecap="round"/><path d="M7 6.5h14l-2.2 8H8.2z" fill="currentColor"/><circle cx="9" cy="19" r="1.8" fill="currentColor"/><circle cx="17" cy="19" r="1.8" fill="currentColor"/>)" },
        { "cloud.fill",
            R"(<path d="M7 19a4.5 4.5 0 0 1-.6-9 6 6 0 0 1 11.5 1.5A3.8 3.8 0 0 1 17.5 19z" fill="currentColor"/>)" },
        { "envelope.fill",
            R"(<rect x="2.5" y="5" width="19" height="14" rx="2" fill="currentColor"/><path d="M3.5 6.5l8.5 6.5 8.5-6.5" fill="none" stroke="white" stroke-opacity="0.85" stroke-width="1.6" stroke-linejoin="round"/>)" },
        { "folder.fill",
            R"(<path d="M2.5 6a1.5 1.5 0 0 1 1.5-1.5h5l2 2.5h9A1.5 1.5 0 0 1 21.5 8.5V18a1.5 1.5 0 0 1-1.5 1.5H4A1.5 1.5 0 0 1 2.5 18z" fill="currentColor"/>)" },
        { "globe",
            R"(<circle cx="12" cy="12" r="9.5" fill="none" stroke="currentColor" stroke-width="1.8"/><ellipse cx="12" cy="12" rx="4" ry="9.5" fill="none" stroke="currentColor" stroke-width="1.6"/><path d="M2.5 12h19M4 7h16M4 17h16" stroke="currentColor" stroke-width="1.4"/>)" },
        { "moon.fill",
            R"(<path d="M14.5 3a8.5 8.5 0 1 0 6.5 13A7.5 7.5 0 0 1 14.5 3z" fill="currentColor"/>)" },
        { "sun.max.fill",
            R"(<circle cx="12" cy="12" r="4.5" fill="currentColor"/><path d="M12 1.5v3M12 19.5v3M1.5 12h3M19.5 12h3M4.6 4.6l2.1 2.1M17.3 17.3l2.1 2.1M4.6 19.4l2.1-2.1M17.3 6.7l2.1-2.1" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "music.note",
            R"(<path d="M9 18V5l10-2v12" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><ellipse cx="6.5" cy="18" rx="3" ry="2.5" fill="currentColor"/><ellipse cx="16.5" cy="15" rx="3" ry="2.5" fill="currentColor"/>)" },
        { "paperplane.fill", R"(<path d="M21.5 2.5L2.5 10.5l7 3 3 7z" fill="currentColor" stroke="currentColor" stroke-width="1" stroke-linejoin="round"/>)" },
        { "person.fill",
            R"(<circle cx="12" cy="7.5" r="4.5" fill="currentColor"/><path d="M3.5 21.5c0-4.7 3.8-7.5 8.5-7.5s8.5 2.8 8.5 7.5z" fill="currentColor"/>)" },
        { "sparkles",
            R"(<path d="M10 2.5l1.8 5.2L17 9.5l-5.2 1.8L10 16.5l-1.8-5.2L3 9.5l5.2-1.8zM18 13.5l.9 2.6 2.6.9-2.6.9-.9 2.6-.9-2.6-2.6-.9 2.6-.9z" fill="currentColor"/>)" },
        { "gamecontroller.fill", R"(<path d="M7 7h10a5 5 0 0 1 4.8 6.3l-1 3.8a2.6 2.6 0 0 1-4.4 1.1L14 16h-4l-2.4 2.2a2.6 2.6 0 0 1-4.4-1.1l-1-3.8A5 5 0 0 1 7 7z" fill="currentColor"/><path d="M7.5 10v4M5.5 12h4" stroke="white" stroke-opacity="0.85" stroke-width="1.6" stroke-linecap="round"/><circle cx="16" cy="11" r="1.1" fill="white" fill-opacity="0.85"/><circle cx="18" cy="13.2" r="1.1" fill="white" fill-opacity="0.85"/>)" },
        { "map.fill", R"(<path d="M2.5 5.5l6-2.5 7 2.5 6-2.5v15.5l-6 2.5-7-2.5-6 2.5z" fill="currentColor"/>)" },
        { "lock.fill",
            R"(<path d="M7.5 10.5V7.5a4.5 4.5 0 0 1 9 0v3" fill="none" stroke="currentColor" stroke-width="2.2"/><rect x="4.5" y="10.5" width="15" height="11" rx="2.2" fill="currentColor"/>)" },
        { "gear",
            R"(<circle cx="12" cy="12" r="3.2" fill="none" stroke="currentColor" stroke-width="2"/><path d="M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1" stroke="currentColor" stroke-width="2.6" stroke-linecap="round"/><circle cx="12" cy="12" r="6.5" fill="none" stroke="currentColor" stroke-width="2"/>)" },
        { "gearshape",
            R"(<circle cx="12" cy="12" r="7" fill="none" stroke="currentColor" stroke-width="3" stroke-dasharray="2.75 2.75"/><circle cx="12" cy="12" r="5.5" fill="none" stroke="currentColor" stroke-width="1.8"/><circle cx="12" cy="12" r="2.2" fill="none" stroke="currentColor" stroke-width="1.6"/>)" },
        { "bolt", R"(<path d="M13.5 2L5 13.5h6L9.5 22 19 10h-6z" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>)" },
        // The kinds of a file tree's rows.
        { "folder",
            R"(<path d="M2.5 6.5a2 2 0 0 1 2-2h5l2 2.5h8a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2h-15a2 2 0 0 1-2-2z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/>)" },
        { "swift",
            R"(<path d="M19.5 15.5c1.3-4-1-8.6-6.5-12 2.6 2.8 3.6 6 2.8 8.6C12.6 10 8.6 7 5.5 4c1.8 2.7 4 5 6 6.8-2.4-1.3-5.3-3.3-8-5.8 2.5 4.6 6.5 8.6 10.5 10.5-3 1.5-6.8 1.4-10.5-.5 3.4 3.6 9.6 5.2 13.5 2.6 1.2-.7 2.4-.5 3.2.4.2-1-.2-1.8-.7-2.5z" fill="currentColor"/>)" },
        { "curlybraces",
            R"(<path d="M9 3.5c-2.5 0-3 1-3 3v2.5c0 1.5-1 2.5-2.5 3 1.5.5 2.5 1.5 2.5 3V17.5c0 2 .5 3 3 3M15 3.5c2.5 0 3 1 3 3v2.5c0 1.5 1 2.5 2.5 3-1.5.5-2.5 1.5-2.5 3V17.5c0 2-.5 3-3 3" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "list.bullet.rectangle",
            R"(<rect x="2.5" y="4" width="19" height="16" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="7" cy="9" r="1.2" fill="currentColor"/><circle cx="7" cy="15" r="1.2" fill="currentColor"/><path d="M10.5 9h7M10.5 15h7" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "ticket",
            R"(<path d="M3 7h18v3a2 2 0 0 0 0 4v3H3v-3a2 2 0 0 0 0-4z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M14 7v10" stroke="currentColor" stroke-width="1.6" stroke-dasharray="2 2"/>)" },
        { "hammer",
            R"(<path d="M4 8l5-5 3 2 3-1 1 1-1 3 2 3-3 3-3-3-1 1-7 7-2-2 7-7-1-1z" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>)" },
        { "eye.slash",
            R"(<path d="M2 12s3.5-6.5 10-6.5S22 12 22 12s-3.5 6.5-10 6.5S2 12 2 12z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><circle cx="12" cy="12" r="3" fill="none" stroke="currentColor" stroke-width="2"/><path d="M4 20L20 4" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        // Dots on whole pixels at the 16-pixel size, a pixel apart, so they never blur into a bar.
        { "ellipsis.circle",
            R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="1.6"/><circle cx="6" cy="12" r="1.6" fill="currentColor"/><circle cx="12" cy="12" r="1.6" fill="currentColor"/><circle cx="18" cy="12" r="1.6" fill="currentColor"/>)" },
        { "arrow.up.right",
            R"(<path d="M6 18L18 6M9 6h9v9" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "square.and.arrow.down",
            R"(<path d="M8 9H5v12h14V9h-3" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M12 2.5V15M8 11l4 4 4-4" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "1.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M10 8.5l2.5-1.5v10" fill="none" stroke="white" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "2.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M9 9.5a3 3 0 1 1 5 2.2L9 17h6" fill="none" stroke="white" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "3.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M9 7.5h5.5l-3 3.5a3 3 0 1 1-2.8 4.2" fill="none" stroke="white" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "4.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M13.5 17V7L8 14h8" fill="none" stroke="white" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "play.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M10 7.5v9l7-4.5z" fill="white"/>)" },
        { "stop.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><rect x="8.2" y="8.2" width="7.6" height="7.6" rx="1.2" fill="white"/>)" },
        { "arrow.clockwise.circle.fill",
            R"(<circle cx="12" cy="12" r="10" fill="currentColor"/><path d="M16.5 12a4.5 4.5 0 1 1-1.4-3.3" fill="none" stroke="white" stroke-width="2" stroke-linecap="round"/><path d="M16.8 6.2v3.4h-3.4" fill="none" stroke="white" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "macbook.and.iphone",
            R"(<rect x="2.5" y="5" width="13" height="9" rx="1.3" fill="none" stroke="currentColor" stroke-width="1.8"/><path d="M1 17h13" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><rect x="16.5" y="8" width="6" height="12" rx="1.6" fill="none" stroke="currentColor" stroke-width="1.8"/>)" },
        { "ipad.landscape.and.iphone",
            R"(<rect x="2" y="5" width="15" height="11" rx="2" fill="none" stroke="currentColor" stroke-width="1.8"/><rect x="15" y="9" width="7" height="12" rx="1.8" fill="none" stroke="currentColor" stroke-width="1.8"/>)" },
        { "iphone.slash",
            R"(<rect x="7" y="2" width="10" height="20" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M3 3l18 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "ipad.gen2.landscape.slash",
            R"(<rect x="2" y="5" width="20" height="14" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M3 3l18 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "questionmark.square.dashed",
            R"(<rect x="3" y="3" width="18" height="18" rx="4" fill="none" stroke="currentColor" stroke-width="1.8" stroke-dasharray="3 2.4"/><path d="M9.5 9.5a2.5 2.5 0 1 1 3.6 2.2c-.7.4-1.1.9-1.1 1.7v.4" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/><circle cx="12" cy="16.6" r="1.1" fill="currentColor"/>)" },
        { "square.grid.2x2",
            R"(<rect x="3" y="3" width="7.5" height="7.5" rx="1.8" fill="none" stroke="currentColor" stroke-width="2"/><rect x="13.5" y="3" width="7.5" height="7.5" rx="1.8" fill="none" stroke="currentColor" stroke-width="2"/><rect x="3" y="13.5" width="7.5" height="7.5" rx="1.8" fill="none" stroke="currentColor" stroke-width="2"/><rect x="13.5" y="13.5" width="7.5" height="7.5" rx="1.8" fill="none" stroke="currentColor" stroke-width="2"/>)" },
        { "list.bullet",
            R"(<circle cx="4.5" cy="6" r="1.6" fill="currentColor"/><circle cx="4.5" cy="12" r="1.6" fill="currentColor"/><circle cx="4.5" cy="18" r="1.6" fill="currentColor"/><path d="M9 6h12M9 12h12M9 18h12" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "at",
            R"(<circle cx="12" cy="12" r="3.8" fill="none" stroke="currentColor" stroke-width="2"/><path d="M15.8 8.5v5a2.6 2.6 0 0 0 5.2 0V12a9 9 0 1 0-3.6 7.2" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "pencil.and.scribble",
            R"(<path d="M15.5 3.5l3 3L9 16l-4 1 1-4z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M3 21c2-1.5 3.5-1.5 5 0s3 1.5 5 0 3.5-1.5 5 0" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)" },
        { "antenna.radiowaves.left.and.right",
            R"(<circle cx="12" cy="10" r="2" fill="currentColor"/><path d="M12 12v9" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M8 6.5a5 5 0 0 0 0 7M16 6.5a5 5 0 0 1 0 7M5 3.5a9 9 0 0 0 0 13M19 3.5a9 9 0 0 1 0 13" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)" },
        { "photo.stack",
            R"(<rect x="3" y="7" width="15" height="13" rx="2" fill="none" stroke="currentColor" stroke-width="2"/><path d="M7 4h12a2 2 0 0 1 2 2v10" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/><path d="M4 18l4.5-5 3.5 3.5 2-2 3 3.5" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>)" },
        { "text.bubble",
            R"(<path d="M4 4h16a1.5 1.5 0 0 1 1.5 1.5v10A1.5 1.5 0 0 1 20 17H10l-5 4v-4H4a1.5 1.5 0 0 1-1.5-1.5v-10A1.5 1.5 0 0 1 4 4z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M7 9h10M7 12.5h6" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)" },
        { "person.circle",
            R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="12" cy="10" r="3.3" fill="none" stroke="currentColor" stroke-width="2"/><path d="M5.8 18.8c1.4-2.4 3.6-3.5 6.2-3.5s4.8 1.1 6.2 3.5" fill="none" stroke="currentColor" stroke-width="2"/>)" },
        { "person.crop.circle.badge.questionmark",
            R"(<circle cx="11" cy="12" r="9.5" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="11" cy="10" r="3.2" fill="none" stroke="currentColor" stroke-width="2"/><path d="M5 18.5c1.4-2.3 3.4-3.4 6-3.4s4.6 1.1 6 3.4" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="19.5" cy="5" r="4.5" fill="currentColor"/><path d="M18 3.9a1.5 1.5 0 1 1 2 1.4c-.4.2-.5.5-.5.9" fill="none" stroke="white" stroke-width="1.3" stroke-linecap="round"/><circle cx="19.5" cy="7.6" r="0.7" fill="white"/>)" },
        { "person.badge.key",
            R"(<circle cx="9" cy="8" r="4" fill="none" stroke="currentColor" stroke-width="2"/><path d="M2 21c0-4 3-6.5 7-6.5 1.2 0 2.3.2 3.2.6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><circle cx="18" cy="14" r="2.6" fill="none" stroke="currentColor" stroke-width="1.8"/><path d="M18 16.6V22M18 19.5h2" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)" },
        { "rectangle.portrait.and.arrow.right",
            R"(<path d="M13 4H6a1.5 1.5 0 0 0-1.5 1.5v13A1.5 1.5 0 0 0 6 20h7" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M10 12h11M17.5 8.5L21 12l-3.5 3.5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "building.2",
            R"(<path d="M3 21V4.5L12 2v19M12 8l9 2.5V21M1.5 21h21" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M6 7.5v1M6 11.5v1M6 15.5v1M15.5 13v1M15.5 16.5v1M18 13v1M18 16.5v1" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)" },
        { "checklist.checked",
            R"(<path d="M3 6l1.8 1.8L8 4.5M3 13l1.8 1.8L8 11.5M3 20l1.8 1.8L8 18.5" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/><path d="M11 6.5h10M11 13.5h10M11 20.5h10" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "checkmark.circle",
            R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/><path d="M7.5 12.5l3 3 6-6.5" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "xmark.circle",
            R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/><path d="M8.5 8.5l7 7M15.5 8.5l-7 7" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "exclamationmark.circle",
            R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/><path d="M12 6.5v7" stroke="currentColor" stroke-width="2.4" stroke-linecap="round"/><circle cx="12" cy="17.2" r="1.4" fill="currentColor"/>)" },
        { "arrow.forward.circle",
            R"(<circle cx="12" cy="12" r="10" fill="none" stroke="currentColor" stroke-width="2"/><path d="M7 12h9.5M13 8l4 4-4 4" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "arrow.up.circle.fill",
            R"(<circle cx="12" cy="12" r="10.5" fill="currentColor"/><path d="M12 17.5V7M7.5 11.2L12 6.7l4.5 4.5" fill="none" stroke="white" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "arrow.uturn.backward",
            R"(<path d="M8.5 5L4 9.5 8.5 14" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/><path d="M4.5 9.5H15a5 5 0 0 1 0 10h-4" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "arrow.uturn.forward",
            R"(<path d="M15.5 5L20 9.5 15.5 14" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/><path d="M19.5 9.5H9a5 5 0 0 0 0 10h4" fill="none" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "chevron.left",
            R"(<path d="M15 5l-7 7 7 7" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "chevron.right",
            R"(<path d="M9 5l7 7-7 7" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "display.trianglebadge.exclamationmark",
            R"(<path d="M13 15H4.5A1.5 1.5 0 0 1 3 13.5v-8A1.5 1.5 0 0 1 4.5 4h15A1.5 1.5 0 0 1 21 5.5V10M8 20h5M10.5 15v5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M18.5 12.5l4.5 8h-9z" fill="currentColor"/><path d="M18.5 15.3v2.4" stroke="white" stroke-width="1.3" stroke-linecap="round"/>)" },
        { "doc.text.magnifyingglass",
            R"(<path d="M13 21H6a1.5 1.5 0 0 1-1.5-1.5v-15A1.5 1.5 0 0 1 6 3h8l5 5v3" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M8 9h5M8 12.5h3" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/><circle cx="17" cy="16.5" r="3" fill="none" stroke="currentColor" stroke-width="1.8"/><path d="M19.2 18.7l2.3 2.3" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "text.document",
            R"(<path d="M6 3h8l5 5v11.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 19.5v-15A1.5 1.5 0 0 1 6 3z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M8.5 11h7M8.5 14.5h7M8.5 18h4" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)" },
        { "gearshape.fill",
            R"(<path d="M10.3 2h3.4l.6 2.7 1.9.8 2.3-1.5 2.4 2.4-1.5 2.3.8 1.9 2.7.6v3.4l-2.7.6-.8 1.9 1.5 2.3-2.4 2.4-2.3-1.5-1.9.8-.6 2.7h-3.4l-.6-2.7-1.9-.8-2.3 1.5-2.4-2.4 1.5-2.3-.8-1.9L2 13.7v-3.4l2.7-.6.8-1.9L4 5.5 6.4 3.1l2.3 1.5 1.9-.8z" fill="currentColor"/><circle cx="12" cy="12" r="3.3" fill="white"/>)" },
        { "hand.thumbsup",
            R"(<path d="M7 10.5V21H3.5v-10.5zM7 11l4-8c1.6 0 2.6 1.2 2.3 2.8L12.7 9H19a2 2 0 0 1 2 2.4l-1.6 7.6a2.5 2.5 0 0 1-2.4 2H7" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>)" },
        { "hand.thumbsdown",
            R"(<path d="M7 13.5V3H3.5v10.5zM7 13l4 8c1.6 0 2.6-1.2 2.3-2.8L12.7 15H19a2 2 0 0 0 2-2.4L19.4 5a2.5 2.5 0 0 0-2.4-2H7" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>)" },
        { "inset.filled.bottomthird.rectangle",
            R"(<rect x="2.5" y="4" width="19" height="16" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><rect x="4.5" y="14" width="15" height="4" rx="1" fill="currentColor"/>)" },
        { "inset.filled.bottomthird.rectangle.badge",
            R"(<path d="M15 4H5a2.5 2.5 0 0 0-2.5 2.5v11A2.5 2.5 0 0 0 5 20h14a2.5 2.5 0 0 0 2.5-2.5V11" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><rect x="4.5" y="14" width="15" height="4" rx="1" fill="currentColor"/><circle cx="20" cy="4.5" r="3.5" fill="currentColor"/>)" },
        { "macbook.gen2",
            R"(<rect x="4" y="4.5" width="16" height="11.5" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M1.5 19h21" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "macpro.gen3",
            R"(<rect x="6" y="2.5" width="12" height="18" rx="2" fill="none" stroke="currentColor" stroke-width="2"/><circle cx="9.5" cy="8" r="1.4" fill="currentColor"/><circle cx="14.5" cy="8" r="1.4" fill="currentColor"/><circle cx="12" cy="13" r="1.4" fill="currentColor"/><path d="M8 20.5v1.5M16 20.5v1.5" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "macmini",
            R"(<rect x="3" y="9" width="18" height="7" rx="2" fill="none" stroke="currentColor" stroke-width="2"/><path d="M6.5 19h11" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "macstudio",
            R"(<rect x="4" y="6" width="16" height="12" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M8 14.5h2M13 14.5h3" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/>)" },
        { "desktopcomputer",
            R"(<rect x="2.5" y="3.5" width="19" height="13" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M12 16.5v4M8 20.5h8" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "plus.square.on.square",
            R"(<rect x="8" y="8" width="13" height="13" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M16 4.5A1.5 1.5 0 0 0 14.5 3h-10A1.5 1.5 0 0 0 3 4.5v10A1.5 1.5 0 0 0 4.5 16" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/><path d="M14.5 11.5v6M11.5 14.5h6" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "puzzlepiece.extension.fill",
            R"(<path d="M4 7h4a2.5 2.5 0 1 1 5 0h4v4a2.5 2.5 0 1 1 0 5v4h-4a2.5 2.5 0 1 0-5 0H4v-4a2.5 2.5 0 1 0 0-5z" fill="currentColor"/>)" },
        { "questionmark.bubble",
            R"(<path d="M4 3.5h16A1.5 1.5 0 0 1 21.5 5v10.5A1.5 1.5 0 0 1 20 17H10l-5 4v-4H4a1.5 1.5 0 0 1-1.5-1.5V5A1.5 1.5 0 0 1 4 3.5z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M9.8 8.3a2.2 2.2 0 1 1 3 2.1c-.5.3-.8.6-.8 1.2v.4" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round"/><circle cx="12" cy="14.5" r="1" fill="currentColor"/>)" },
        { "rectangle.compress.vertical",
            R"(<rect x="3" y="9" width="18" height="6" rx="1.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M12 1.5v4.5M9.5 4L12 6.5 14.5 4M12 22.5V18M9.5 20l2.5-2.5 2.5 2.5" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>)" },
        { "stop.fill",
            R"(<rect x="5" y="5" width="14" height="14" rx="2.5" fill="currentColor"/>)" },
        { "widget.small.badge.plus",
            R"(<path d="M12 3.5H6A2.5 2.5 0 0 0 3.5 6v12A2.5 2.5 0 0 0 6 20.5h12a2.5 2.5 0 0 0 2.5-2.5v-6" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><path d="M18.5 2v7M15 5.5h7" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "wifi.exclamationmark",
            R"(<path d="M2 9a14 14 0 0 1 15-3M5.5 12.5a9 9 0 0 1 8.5-2.4M9 16a4 4 0 0 1 3.5-1.2" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><circle cx="11" cy="19.5" r="1.4" fill="currentColor"/><path d="M19.5 9v7" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/><circle cx="19.5" cy="19.5" r="1.3" fill="currentColor"/>)" },
        { "wifi.slash",
            R"(<path d="M2 9a14 14 0 0 1 20 0M5.5 12.5a9 9 0 0 1 13 0M9 16a4 4 0 0 1 6 0" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"/><circle cx="12" cy="19.5" r="1.4" fill="currentColor"/><path d="M3 3l18 18" stroke="currentColor" stroke-width="2.2" stroke-linecap="round"/>)" },
        { "xmark.shield",
            R"(<path d="M12 2.5l8 3v6c0 5-3.5 8.5-8 10-4.5-1.5-8-5-8-10v-6z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><path d="M9 9l6 6M15 9l-6 6" stroke="currentColor" stroke-width="2" stroke-linecap="round"/>)" },
        { "brain",
            R"(<path d="M12 4.5a3 3 0 0 0-5.5-1A3.5 3.5 0 0 0 3.5 8 3.5 3.5 0 0 0 4 14.5 3.5 3.5 0 0 0 8 20a3 3 0 0 0 4-1M12 4.5a3 3 0 0 1 5.5-1A3.5 3.5 0 0 1 20.5 8a3.5 3.5 0 0 1-.5 6.5A3.5 3.5 0 0 1 16 20a3 3 0 0 1-4-1V4.5" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linejoin="round"/>)" },
        { "tag",
            R"(<path d="M3 3h8.5L21 12.5 12.5 21 3 11.5z" fill="none" stroke="currentColor" stroke-width="2" stroke-linejoin="round"/><circle cx="7.5" cy="7.5" r="1.6" fill="currentColor"/>)" },
        { "terminal",
            R"(<rect x="2.5" y="4" width="19" height="16" rx="2.5" fill="none" stroke="currentColor" stroke-width="2"/><path d="M6.5 9l3 3-3 3M11.5 15.5h5" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)" },
    };
    // Returned by reference to the one table, so the iterators that paintSymbol gets from two
    // separate calls belong to the same hash and can be compared.
    return table;
}

// A view that asks for a name the set lacks draws a blank square where its icon should be:
// said once per name, so that the gap is found.
QSet<QString>& reportedMissing()
{
    // Lives from the first call to the end of the program and only grows; nothing here takes a
    // name out. reportMissing adds to it and missingSymbols reads it, so both go through this
    // function to see the same set.
    static QSet<QString> reported;
    return reported;
}

// Logs a name once for the run, whichever route it came by: symbolIcon reports as soon as the icon
// is made, paintSymbol when something is drawn. For an unknown name used in a button, the icon's
// creation writes the one error, and the later drawing of its blank pixmaps finds the name already
// in the set and stays quiet.
void reportMissing(const QString& name)
{
    QSet<QString>& reported = reportedMissing();
    // An empty name is passed over without a record or a log line, although paintSymbol still
    // returns false for it, so asking for no symbol at all is not counted as a gap.
    if (name.isEmpty() || reported.contains(name))
        return;
    // Recorded before logging, so the set already holds the name if anything reached from the log
    // call asks for the same symbol.
    reported.insert(name);
    // Made when the first missing name turns up and kept for later ones; a run with no gaps never
    // builds it.
    static const Logger logger("vorlix", "Symbols");
    logger.error("No symbol named \"{}\"", name.toStdString());
}

} // namespace

// Gives the distinct names reported so far. It does not check the whole program: a symbol nobody
// has asked for yet cannot be in it, so call it after the views of interest have been made or
// drawn. An empty list means that no gap has been met up to now.
QStringList missingSymbols()
{
    QStringList names = reportedMissing().values();
    // The set hands out its values in hash order, which can differ between runs; sorting gives the
    // same list for the same names, so that results can be compared.
    names.sort();
    return names;
}

// Looks the name up without reporting it, so a caller can probe for a symbol and fall back to
// another without leaving an entry in missingSymbols. The match is exact and case counts: "trash"
// is found, "Trash" is not.
bool hasSymbol(const QString& name)
{
    return symbols().contains(name);
}

// Parses and renders the symbol's SVG afresh on each call, with nothing kept in between;
// symbolPixmap is the cached way in for something drawn often. The result tells whether the name
// was found, not how the rendering went. On false the painter has not been touched, so the caller
// can still draw something else in the same place.
bool paintSymbol(QPainter& painter, const QString& name, const QRectF& square, const QColor& color)
{
    const auto found = symbols().find(name);
    if (found == symbols().end()) {
        // Reported here as well as in symbolIcon, because a caller that draws directly or through
        // symbolPixmap never makes an icon.
        reportMissing(name);
        return false;
    }
    // A copy, so that colouring it leaves the shared table as it was; the entry must keep its
    // currentColor for the next caller's colour.
    QString body = *found;
    // HexRgb leaves out the alpha, so a red with alpha 128 turns into #ff0000 here. The alpha is
    // not lost: it goes into the root's opacity below, about 0.5 for this colour, where it also
    // fades the white and black details that this replacement does not reach.
    body.replace("currentColor", color.name(QColor::HexRgb));
    // The body goes in last because each arg call fills the lowest numbered place left in the
    // text; a percent sign followed by a digit in a body inserted earlier could be taken for such
    // a place. The viewBox is what ties the table's 24-unit coordinates to the square that is
    // drawn into.
    const QString svg = QStringLiteral(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" opacity="%1">%2</svg>)").arg(color.alphaF()).arg(body);
    QSvgRenderer renderer(svg.toUtf8());
    // Maps the viewBox onto `square` in the painter's own coordinates: at 48 by 48 everything
    // doubles, so a stroke of 2 is drawn 4 wide. A painter that the caller has already moved or
    // scaled moves or scales the symbol too.
    renderer.render(&painter, square);
    return true;
}

// Returns the symbol at `size` logical pixels, from the cache or newly drawn and stored. The cache
// key joins the four inputs that change the picture, with the colour as eight hex digits, alpha
// first: trash at size 16 in opaque black for a ratio of 2 is vorlix.symbol/trash/16/ff000000/2.
// Anything new that affects the drawing must join the key too, or one variant would be handed out
// for another. A name the table lacks gives a transparent pixmap of the usual size, cached like
// the rest.
QPixmap symbolPixmap(const QString& name, int size, const QColor& color, double devicePixelRatio)
{
    // Rows of long lists draw the same few symbols over and over; each is rendered from its
    // SVG once per size and colour.
    const QString key = QStringLiteral("vorlix.symbol/%1/%2/%3/%4").arg(name).arg(size).arg(color.rgba(), 8, 16, QLatin1Char('0')).arg(devicePixelRatio);
    QPixmap pixmap;
    // The cache is shared across the application and bounded, so an entry may have been dropped
    // since it was stored; a miss then simply renders the symbol again.
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // Device pixels, cut down to a whole number: 16 at a ratio of 1.5 gives 24, while 15 at 1.5
    // comes to 22.5 and gives 22.
    const int pixels = static_cast<int>(size * devicePixelRatio);
    pixmap = QPixmap(pixels, pixels);
    // A new QPixmap starts with undefined contents. Without this step the area around the symbol,
    // or the whole square for an unknown name, could show leftovers instead of letting the
    // background through.
    pixmap.fill(Qt::transparent);
    {
        // The painter has a block of its own so that it has ended before the pixmap is altered,
        // cached and returned below; a pixmap should not be shared while a painter is still active
        // on it.
        QPainter painter(&pixmap);
        // The square is given in device pixels because the pixmap still has a ratio of 1 here. The
        // result is not needed: for an unknown name the report is made inside, and the pixmap just
        // stays transparent.
        paintSymbol(painter, name, QRectF(0, 0, pixels, pixels), color);
    }
    // Set after painting. Had it been set before, the painter would work in logical units and
    // scale a square of `pixels` up by the ratio again: at size 16 and ratio 2, a 32-unit square
    // would cover 64 pixels and leave only the symbol's top left quarter in view. With the ratio
    // set, the 32-pixel picture is laid out as 16 by 16.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // Whether the pixmap is kept is up to the cache; one that it refuses is returned all the same
    // and only costs another rendering next time.
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

namespace {

// A symbol's icon, drawn at each of its sizes only when one is first shown: a view makes icons
// for buttons and menus it may never show, and each size drawn is an SVG parsed and painted.
// It answers as an icon holding the symbol at all of `sizes` would. What it has drawn sits in
// such an icon, which picks among its pixmaps (the smallest as large as the request, else the
// largest), scales, and makes the disabled and selected looks; before any request is passed on,
// the size that icon would pick among all of them is drawn, so it picks the same one.
class SymbolIconEngine final : public QIconEngine {
public:
    // Must stay in ascending order: drawFor takes the first entry that is large enough and falls
    // back to the last one as the largest. An entry's index is also its bit position in
    // Drawn::sizes, so the list can have no more entries than an unsigned has bits.
    static constexpr int sizes[] = { 16, 24, 32 };

    // Only remembers what to draw. The name is not checked here, since symbolIcon has reported an
    // unknown one by then, and drawing waits for the first request.
    SymbolIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(color) { }

    // Works in the order that the other drawing requests follow too: choose the set of pixmaps for
    // the mode, make sure the needed sizes are in it, then let its icon do the work. Passing the
    // request on first would meet an icon that is empty or holds only the sizes of earlier
    // requests.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice* device = painter->device();
        // A painter may have no device; the application's ratio, the highest among its screens,
        // then stands in.
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        Drawn& drawn = drawnFor(mode);
        // Both the logical and the device size are prepared, so the right pixmap is there
        // whichever of the two the inner icon chooses by. For a 16 by 16 rectangle at ratio 2
        // these are the 16 and the 32; at ratio 1 the second call finds its work already done.
        drawFor(drawn, rect.size());
        drawFor(drawn, rect.size() * ratio);
        // The inner icon shrinks a pixmap but does not enlarge it: in a 40 by 40 rectangle at
        // ratio 1 the 32-pixel one is used as it is, and the alignment puts it in the middle with
        // 4 pixels free on each side.
        drawn.icon.paint(painter, rect, Qt::AlignCenter, drawnMode(mode), state);
    }

    // Has to draw before it can answer, because the inner icon measures the pixmaps it holds, and
    // an empty icon has no size to report. At ratio 1 a request for 20 by 20 draws the 24 and
    // answers 20 by 20, while one for 40 by 40 draws the 32 and answers 32 by 32.
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        Drawn& drawn = drawnFor(mode);
        drawFor(drawn, size);
        // There is no painter to ask for its device here, so the dense size is worked out from the
        // application's ratio.
        drawFor(drawn, size * qApp->devicePixelRatio());
        return drawn.icon.actualSize(size, drawnMode(mode), state);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        Drawn& drawn = drawnFor(mode);
        drawFor(drawn, size);
        // The ratio of 1.0 is spelled out because QIcon::pixmap without it applies the
        // application's own. On a dense screen that could return more pixels than `size` asks for,
        // chosen from a size that has not been prepared above.
        return drawn.icon.pixmap(size, 1.0, drawnMode(mode), state);
    }

    // Serves a request that brings its own ratio, by turning the device size back into a logical
    // one: 32 by 32 at a scale of 2 becomes 16 by 16. A scale of zero or less cannot be divided
    // by, so `size` then passes as the logical size unchanged.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // `size` is in device pixels; the icon is asked again in the sizes it is given.
        const QSize logical = scale > 0 ? (QSizeF(size) / scale).toSize() : size;
        Drawn& drawn = drawnFor(mode);
        // Three sizes are prepared because rounding can carry a request over into the next drawn
        // size. Take 24 by 24 at a scale of 2.5: the logical size is 9.6, rounded to 10, and 10
        // times 2.5 is 25. So `size` wants the 24, the logical size the 16, and the size scaled
        // back up the 32. Without the last, the inner icon, asked for 10 at 2.5, would have to
        // settle for the 24.
        drawFor(drawn, size);
        drawFor(drawn, logical);
        drawFor(drawn, logical * scale);
        // The inner icon multiplies the logical size by the scale itself. Handing it `size`
        // instead would apply the scale twice: 32 at a scale of 2 would become a request for 64.
        return drawn.icon.pixmap(logical, scale, drawnMode(mode), state);
    }

    // Lists the sizes on offer without drawing one, so asking an icon what it has stays cheap.
    // They are listed for the normal look in the off state alone, which is where drawFor adds its
    // pixmaps. Other modes and the on state get an empty list, though they can still be painted:
    // the inner icon derives their looks from the pixmaps it has.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        QList<QSize> available;
        if (mode == QIcon::Normal && state == QIcon::Off) {
            for (const int size : sizes)
                available.append(QSize(size, size));
        }
        return available;
    }

    // Names the kind of engine, not the symbol: the value is the same for each name and colour, so
    // it cannot tell two icons apart.
    QString key() const override { return QStringLiteral("vorlix.symbol"); }

    // QIcon calls this when an icon that shares its engine is about to be changed, and the caller
    // owns the result. The copy takes the drawn pixmaps and their bits along together, so it does
    // not ask again for sizes it already has. The inner icons share their data only until one is
    // written to, so a size added later to one engine does not show up in the other.
    QIconEngine* clone() const override { return new SymbolIconEngine(*this); }

private:
    // One look's pixmaps and the record of which are there. Bit n of `sizes` stands for entry n of
    // the engine's size list: 1 for the 16, 2 for the 24, 4 for the 32, so a value of 5 means that
    // the 16 and the 32 are in and the 24 is still to come. The two members change together, in
    // drawFor; a bit without its pixmap would keep that size from being drawn at all.
    struct Drawn {
        QIcon icon;
        unsigned sizes = 0;
    };

    // A selected row is drawn on the selection's colour, where a symbol in its own colour (black
    // text, the accent) disappears: there it takes the selected text's colour, as the row's
    // title does. Every other mode is the style's own form of the plain pixmaps.
    Drawn& drawnFor(QIcon::Mode mode) { return mode == QIcon::Selected ? m_selected : m_plain; }
    // The mode to ask the inner icon for. The selected set already holds pixmaps in the
    // highlighted text's colour, so it is asked for its normal look; passing Selected on would let
    // the style tint over that colour. The remaining modes go through unchanged and are worked out
    // from the plain set.
    static QIcon::Mode drawnMode(QIcon::Mode mode) { return mode == QIcon::Selected ? QIcon::Normal : mode; }
    // Tells the two sets apart by address, so `drawn` has to be this engine's own member; a copy
    // of the selected set would get the plain colour.
    QColor colorOf(const Drawn& drawn) const
    {
        // The palette is read when a size is drawn, not when the icon is made, so an icon built
        // early takes the highlighted text's colour in force when that size is first needed.
        return &drawn == &m_selected ? QGuiApplication::palette().color(QPalette::HighlightedText) : m_color;
    }

    // The size an icon holding every one of `sizes` picks for `request`, drawn if not yet.
    void drawFor(Drawn& drawn, const QSize& request)
    {
        // Sizes are compared by area, so the shape of the request does not matter: 16 by 30 is
        // 480, more than 256 but within 576, and picks the 24. The product is taken in 64 bits
        // because 60000 by 60000 is 3.6 billion, past what an int holds. A request with no area
        // picks the 16.
        const qint64 wanted = qint64(request.width()) * request.height();
        // Starts at the largest, which stands when no entry is big enough: 40 by 40 is 1600, above
        // the 1024 of the last entry, so the loop runs out and the 32 is used.
        std::size_t pick = std::size(sizes) - 1;
        for (std::size_t index = 0; index < std::size(sizes); ++index) {
            // An equal area is enough, so an exact 16 by 16 takes the 16 and needs no scaling. For
            // 20 by 20, which is 400, the 256 falls short and the 576 suffices, so the pick is
            // index 1, the 24.
            if (qint64(sizes[index]) * sizes[index] >= wanted) {
                pick = index;
                break;
            }
        }
        // What counts is this exact size, not whether a larger one is there. With the 32 already
        // drawn, a request for 20 by 20 still adds the 24; otherwise the inner icon would shrink
        // the 32, and an icon's look would depend on which sizes had been asked for before.
        if (drawn.sizes & (1u << pick))
            return;
        // Marked whatever the drawing gives. An unknown name yields a transparent pixmap, which is
        // added and counted like another, so it is not tried again at each repaint.
        drawn.sizes |= 1u << pick;
        // The pixmap is made in the colour of its set and goes in under the normal look and the
        // off state, the defaults of addPixmap, from which the inner icon derives the others. It
        // comes through the shared cache, so several icons of one symbol and colour render a size
        // once for as long as the cache holds it.
        drawn.icon.addPixmap(symbolPixmap(m_name, sizes[pick], colorOf(drawn)));
    }

    // Needed again whenever a further size is drawn, long after symbolIcon has returned, so the
    // engine holds a string of its own and not a reference to the caller's.
    QString m_name;
    // Colours the plain set only; the selected set takes its colour from the palette.
    QColor m_color;
    // Serves the normal, disabled and active modes, so a size drawn for one of them is there for
    // the others.
    Drawn m_plain;
    // Stays empty until a selected look is asked for, so an icon never shown selected costs no
    // drawing here. It keeps its own bits: the 16 being in the plain set says nothing about this
    // one.
    Drawn m_selected;
};

} // namespace

// Returns an icon that has drawn nothing yet. The report cannot be left to the engine, which would
// make it only on drawing: a menu that is never opened would then hide the gap. An unknown name
// still gives an icon that is blank but not null, so isNull does not reveal it; hasSymbol does.
QIcon symbolIcon(const QString& name, const QColor& color)
{
    // A name the set lacks is told when the view asks for it, as a drawn one would be.
    if (!hasSymbol(name))
        reportMissing(name);
    // The QIcon takes ownership of the engine and deletes it with the last copy, so nothing here
    // frees it. Copies of the icon share the engine, and with it the sizes that one of them has
    // caused to be drawn.
    return QIcon(new SymbolIconEngine(name, color));
}

} // namespace vorlix
