/*
 * Builds whole HTML pages as strings: a listing page in a normal or printable form, a page naming
 * the editor version that is required, and a not-found page. Each page is assembled from pieces
 * and wrapped by document, which adds the head, the shared style sheet and, for printing, a body
 * class that the style sheet uses. Stored text passes through esc or escMultiline before it
 * reaches the markup. Numbers such as the listing id and the photo slots are inserted as they are.
 */
#include "pages.h"

#include "fields.h"

#include <QUrl>

namespace hq::server {

namespace {

QString esc(const QString& text)
{
    // toHtmlEscaped replaces <, >, & and double quotes, so the result can also sit in a
    // double-quoted attribute.
    return text.toHtmlEscaped();
}

// Line breaks as the member typed them, whatever their form.
QString escMultiline(const QString& text)
{
    QString t = text;
    // \r\n is replaced first so each break yields exactly one <br>, e.g. "a\r\nb" becomes
    // "a<br>\nb" rather than two breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Escaping comes before the <br> tags are added, so the tags themselves stay markup.
    return esc(t).replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
}

// The print rules hide everything marked noprint, and the printable body class keeps photos under
// half the width so two fit side by side.
const char* const Style = R"(
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 0; color: #222; background: #f4f4ef; }
header { background: #23405f; color: #fff; padding: 10px 24px; font-size: 20px; }
header a { color: #fff; text-decoration: none; font-weight: bold; }
main { max-width: 860px; margin: 20px auto; background: #fff; padding: 20px 28px; border: 1px solid #ddd; }
h1 { margin: 0 0 6px; font-size: 26px; }
.price { font-size: 22px; color: #8a1c1c; margin: 4px 0 10px; }
.meta { color: #666; font-size: 13px; }
.photos img { max-width: 100%; margin: 6px 6px 6px 0; border: 1px solid #ccc; }
table.specifics { border-collapse: collapse; margin: 12px 0; }
table.specifics th { text-align: left; padding: 3px 16px 3px 0; color: #555; font-weight: normal; }
.contact { background: #f7f3e3; padding: 10px 14px; margin-top: 16px; }
footer { color: #888; font-size: 12px; text-align: center; margin: 16px; }
@media print { body { background: #fff; } main { border: none; margin: 0; max-width: none; } .noprint { display: none; } }
.printable { background: #fff; }
.printable main { border: none; }
.printable .photos img { max-width: 48%; }
)";

QString document(const QString& title, const QString& body, bool printable = false)
{
    // The title is escaped here while the body goes in as given, so callers pass markup whose text
    // they already escaped.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                          "<title>%1</title>\n<style>%2</style>\n</head>\n<body%3>\n%4\n</body>\n</html>\n")
        .arg(esc(title), QString::fromLatin1(Style), printable ? QStringLiteral(" class=\"printable\"") : QString(),
             body);
}

QString header()
{
    return QStringLiteral(
        "<header class=\"noprint\"><a href=\"/postalisting.htm\">Hollowquay</a> classifieds</header>");
}

// For a fixed price the amount gains a suffix, e.g. an amount text of "$40" becomes "$40 asking
// price"; an empty amount gives no price line at all.
QString pricePhrase(const Listing& l)
{
    if (l.priceMethod == QLatin1String("Price")) {
        const QString amount = priceText(l.priceMethod, l.price, l.each);
        return amount.isEmpty() ? QString() : QStringLiteral("%1 asking price").arg(amount);
    }
    if (l.priceMethod == QLatin1String("Please Contact")) {
        return QStringLiteral("Please contact the seller for the price");
    }
    return priceText(l.priceMethod, l.price, l.each);
}

} // namespace

QString listingPage(const Listing& l, const MemberProfile& seller, const Catalog& catalog, const QList<int>& photoSlots,
                    bool printable)
{
    QString body;
    if (!printable) {
        body += header();
    }
    body +=
        QStringLiteral("<main>\n<h1>%1</h1>\n").arg(esc(l.title.isEmpty() ? QStringLiteral("(no title)") : l.title));
    // An empty phrase leaves out the price paragraph.
    if (const QString price = pricePhrase(l); !price.isEmpty()) {
        body += QStringLiteral("<p class=\"price\">%1</p>\n").arg(esc(price));
    }
    QStringList place;
    // Missing place parts are skipped so no stray commas appear.
    for (const QString& part : {l.cityTown, l.provState, l.country}) {
        if (!part.isEmpty()) {
            place << part;
        }
    }
    // The first arg fills %1 to %3 and each later call fills the lowest remaining placeholder: the
    // id goes to %4 and the date to %5.
    body += QStringLiteral("<p class=\"meta\">%1 &rsaquo; %2 &middot; %3 &middot; Listing %4 &middot; Posted %5</p>\n")
                .arg(esc(l.category), esc(l.subCategory), esc(place.join(QStringLiteral(", "))))
                .arg(l.id)
                .arg(esc(l.publishedAt.toLocalTime().toString(QStringLiteral("MMMM d, yyyy"))));
    if (!photoSlots.isEmpty()) {
        body += QStringLiteral("<div class=\"photos\">\n");
        for (const int slot : photoSlots) {
            // For listing 12 and slot 3 this gives /photos/12-3.jpg; both %2 are replaced by the
            // slot in one call.
            body += QStringLiteral("<img src=\"/photos/%1-%2.jpg\" alt=\"Photo %2 of %3\">\n")
                        .arg(l.id)
                        .arg(slot)
                        .arg(esc(l.title));
        }
        body += QStringLiteral("</div>\n");
    }
    if (!l.description.isEmpty()) {
        body += QStringLiteral("<p><strong>%1</strong></p>\n").arg(esc(l.description));
    }
    if (!l.memo.isEmpty()) {
        body += QStringLiteral("<p>%1</p>\n").arg(escMultiline(l.memo));
    }
    // A specifics row shows only when both the catalog's name and the listing's value at the same
    // index are non-empty.
    const Specifics names = catalog.specifics(l.category, l.subCategory);
    QString rows;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i].isEmpty() && !l.specifics[i].isEmpty()) {
            rows += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>\n").arg(esc(names[i]), esc(l.specifics[i]));
        }
    }
    if (!rows.isEmpty()) {
        body += QStringLiteral("<table class=\"specifics\">\n%1</table>\n").arg(rows);
    }

    QString contact;
    // Name, phone and e-mail each need the listing's opt-in and a non-empty field; the located-in
    // line needs only the field.
    if (l.dispName && !seller.firstName.isEmpty()) {
        contact += QStringLiteral("<p>Seller: %1</p>\n").arg(esc(seller.firstName));
    }
    if (l.dispPhone && !seller.phone.isEmpty()) {
        contact += QStringLiteral("<p>Phone: %1</p>\n").arg(esc(seller.phone));
    }
    if (l.allowEmail && !seller.email.isEmpty()) {
        // Percent-encodes the address for the mailto link, leaving @ . + _ - readable, and the
        // result is HTML-escaped again inside the attribute.
        const QString href =
            QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(seller.email, "@.+_-"));
        contact += QStringLiteral("<p>E-mail: <a href=\"%1\">%2</a></p>\n").arg(esc(href), esc(seller.email));
    }
    if (!seller.locatedIn.isEmpty()) {
        contact += QStringLiteral("<p>Located in: %1</p>\n").arg(esc(seller.locatedIn));
    }
    // With no details shown, a sentence stands in so the contact section is never blank.
    if (contact.isEmpty()) {
        contact = QStringLiteral("<p>The seller has chosen not to show contact details with this listing.</p>\n");
    }
    body += QStringLiteral("<section class=\"contact\">\n<h2>Contact</h2>\n%1</section>\n").arg(contact);
    // The normal page links to its printable twin, and the printable page carries a note with the
    // listing id instead.
    if (!printable) {
        body +=
            QStringLiteral("<p class=\"noprint\"><a href=\"/listings/%1-printable.htm\">Printable version</a></p>\n")
                .arg(l.id);
    } else {
        body += QStringLiteral("<p class=\"meta\">Printed from Hollowquay, listing %1.</p>\n").arg(l.id);
    }
    body += QStringLiteral("</main>\n");
    // The raw title is passed on because document escapes it.
    return document(l.title + QStringLiteral(" - Hollowquay"), body, printable);
}

QString upgradePage(const QString& version)
{
    const QString body =
        header() +
        QStringLiteral("<main>\n<h1>Post a listing with Hollowquay</h1>\n"
                       "<p>The Hollowquay listings editor lets you post, edit, re-photograph and delete your "
                       "classified listings.</p>\n"
                       "<p>The service needs version <strong>%1</strong> of the editor. If the editor told you "
                       "that an upgrade is required, get the current version and start it again.</p>\n"
                       "<p>This local service comes with the editor's source: from its folder, run "
                       "<code>./scripts/run</code>, which builds the current version and starts it.</p>\n"
                       "</main>\n")
            .arg(esc(version));
    return document(QStringLiteral("Download Hollowquay"), body);
}

QString notFoundPage()
{
    return document(QStringLiteral("Not found - Hollowquay"),
                    header() + QStringLiteral("<main>\n<h1>Not found</h1>\n<p>There is no such page. A listing that "
                                              "was removed, or is not published yet, cannot be shown.</p>\n</main>\n"));
}

} // namespace hq::server
