/*
 * Orders the two moments, counts the whole calendar months between them, then splits what is left
 * into days, hours and minutes. Past and future share this arithmetic; the direction only chooses
 * between "ago" and "in" at the end.
 */
#include "App/Kit/RelativeUpdateText.h"

#include <QDateTime>
#include <QStringList>

#include <iterator>

namespace vorlix {

QString relativeUpdateText(Date date, Date now)
{
    const QDateTime then = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixTime() * 1000));
    const QDateTime current = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now.unixTime() * 1000));
    const bool past = then <= current;
    const QDateTime& from = past ? then : current;
    const QDateTime& to = past ? current : then;
    // Calendar units first, counted without passing the later moment; the rest in fixed ones.
    int months = (to.date().year() - from.date().year()) * 12 + to.date().month() - from.date().month();
    // The month difference ignores day and time, so it can be one too many. From 20 January to 5
    // March it is 2, but 20 March is past the end; 1 month remains, then 13 days in a common year.
    if (months > 0 && from.addMonths(months) > to)
        --months;
    const QDateTime afterMonths = from.addMonths(months);
    // Whole minutes only: 59 seconds leave every amount at zero, which ends as "now".
    const qint64 minutesLeft = afterMonths.secsTo(to) / 60;
    const qint64 amounts[] = { months / 12, months % 12, minutesLeft / (24 * 60), minutesLeft / 60 % 24, minutesLeft % 60 };
    const char* singular[] = { "year", "month", "day", "hour", "minute" };
    QStringList parts;
    for (std::size_t i = 0; i < std::size(amounts) && parts.size() < 2; ++i) {
        if (amounts[i] == 0) {
            // Two units side by side only: "1 year, 2 days" would skip the months between.
            if (!parts.isEmpty())
                break;
            continue;
        }
        parts << QStringLiteral("%1 %2%3").arg(amounts[i]).arg(QLatin1String(singular[i])).arg(amounts[i] == 1 ? QString() : QStringLiteral("s"));
    }
    if (parts.isEmpty())
        return QStringLiteral("now");
    const QString amount = parts.join(QStringLiteral(", "));
    return past ? amount + QStringLiteral(" ago") : QStringLiteral("in ") + amount;
}

} // namespace vorlix
