/*
 * Builds and reads the pieces the messages are spelled with. request and requestFrom put a
 * separator after the code even when no field follows, while reply puts one only before each
 * field. join and numbered compose the family codes that numberAfter, familyOf and numberedOf take
 * apart again, so a code's number must stay one digit long to be read back. The remaining helpers
 * read numbers and flags, and copy listing details, specifics and typed texts to and from fields
 * in one fixed order.
 */
#include "messagefields.h"

namespace hq::protocol::fields {

// A client request: the code always carries its separator, so one without fields ends in it.
QString request(QStringView code, std::initializer_list<QStringView> fields)
{
    // There is no separator before the first field. With fields {"a","b"} the body is code,
    // separator, "a", separator, "b". A single empty field gives the same body as no fields.
    QString body = code.toString();
    body += FieldSeparator;
    bool first = true;
    for (const QStringView field : fields) {
        if (!first) {
            body += FieldSeparator;
        }
        first = false;
        body += field;
    }
    return body;
}

// A service reply: each field preceded by the separator, nothing after a code without fields.
QString reply(QStringView code, const QStringList& fields)
{
    // Capacity hint only: the code, every field, and one unit per separator. The appends below
    // still grow the string if more room is needed.
    qsizetype size = code.size() + fields.size();
    for (const QString& field : fields) {
        size += field.size();
    }
    QString body;
    body.reserve(size);
    body += code;
    for (const QString& field : fields) {
        body += FieldSeparator;
        body += field;
    }
    return body;
}

QString countedReply(QStringView code, const QStringList& entries)
{
    // At most MaxListEntries entries are sent, and the count field is the number actually kept, so
    // it always matches them. For example, 10001 entries send "9999" and the first 9999.
    const QStringList kept = entries.mid(0, MaxListEntries);
    return reply(code, QStringList{QString::number(kept.size())} + kept);
}

QString join(QStringView a, QStringView b)
{
    QString joined = a.toString();
    joined += b;
    return joined;
}

QString numbered(QStringView familyPrefix, QStringView name, int number)
{
    // The number is not checked here. "EP_", "USERDATA-" and 3 give "EP_USERDATA-3", but 10 would
    // give two digits, which numberAfter refuses.
    return join(familyPrefix, name) + QString::number(number);
}

// The number a code ends in after its prefix and name ("EP_USERDATA-3" -> 3), within 1..last.
std::optional<int> numberAfter(const QString& code, QStringView head, int last)
{
    // The head must be followed by exactly one character, so both "EP_USERDATA-12" and a bare
    // "EP_USERDATA-" fail here.
    if (!code.startsWith(head) || code.size() != head.size() + 1) {
        return std::nullopt;
    }
    // An ASCII digit only: another digit would be read as one but is not the code that was sent.
    const char16_t digit = code.back().unicode();
    const int n = digit >= u'0' && digit <= u'9' ? digit - u'0' : 0;
    // A non-digit maps to 0, which the lower bound rejects along with a real 0. With last 4, a
    // code ending in 5 also fails.
    return n >= 1 && n <= last ? std::optional<int>(n) : std::nullopt;
}

int numberField(const QString& text)
{
    bool ok = false;
    // A text that is no integer gives 0, the same as "0" itself, so callers cannot tell the two
    // apart.
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

QString wizardFlag(bool on)
{
    // readFlag reads "-1" back as true, since it parses as a non-zero number.
    return on ? QStringLiteral("-1") : QStringLiteral("0");
}

QString editFlag(bool on)
{
    // readFlag matches these words in any case.
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

bool is(const WireMessage& m, QStringView code)
{
    // Compares the whole code exactly. Family codes with a prefix or number go through familyOf
    // and numberedOf instead.
    return m.code() == code;
}

QStringView locationName(LocationLevel level, bool request)
{
    // With request true this picks the Load code the client sends; otherwise it picks the data
    // code of the reply. An enum value outside the three cases yields an empty view.
    switch (level) {
    case LocationLevel::Country:
        return request ? code::LoadCountry : code::CountryData;
    case LocationLevel::ProvState:
        return request ? code::LoadProvState : code::ProvStateData;
    case LocationLevel::CityTown:
        return request ? code::LoadCityTown : code::CityTownData;
    }
    return {};
}

QStringList detailsFields(const ListingDetails& d)
{
    // Returns the six texts in the order readDetails reads them. The three display flags are not
    // among them.
    return {d.title, d.description, d.priceMethod, d.price, d.each, d.memo};
}

void readDetails(const WireMessage& m, qsizetype first, ListingDetails& d)
{
    // Reads fields first to first+5 in detailsFields' order. A field that did not arrive leaves
    // its text empty.
    d.title = m.field(first);
    d.description = m.field(first + 1);
    d.priceMethod = m.field(first + 2);
    d.price = m.field(first + 3);
    d.each = m.field(first + 4);
    d.memo = m.field(first + 5);
}

void readSpecifics(const WireMessage& m, qsizetype first, std::array<QString, SpecificCount>& into)
{
    for (int i = 0; i < SpecificCount; ++i) {
        // Fields first to first+SpecificCount-1 fill slots 0 to 4 in order.
        into[size_t(i)] = m.field(first + i);
    }
}

QStringList specificsFields(const std::array<QString, SpecificCount>& specifics)
{
    return QStringList(specifics.begin(), specifics.end());
}

QList<TypedText> profileTexts(const MemberProfile& p)
{
    // The user name is checked when it is chosen, and a member's own may end so.
    return {{u"txtPassword", p.password},   {u"txtFirstName", p.firstName}, {u"txtLastName", p.lastName},
            {u"txtLocatedIn", p.locatedIn}, {u"txtEmail", p.email},         {u"txtPhone", p.phone}};
}

QList<TypedText> detailTexts(const ListingDetails& d)
{
    // Lists the typed controls of the details; priceMethod is not one of them.
    return {{u"txtTitle", d.title},
            {u"txtDescription", d.description},
            {u"txtPrice", d.price},
            {u"txtEach", d.each},
            {u"txtMemo", d.memo}};
}

QList<TypedText> specificTexts(const std::array<QString, SpecificCount>& specifics)
{
    static constexpr std::array<QStringView, SpecificCount> Controls{u"txtSpecific1", u"txtSpecific2", u"txtSpecific3",
                                                                     u"txtSpecific4", u"txtSpecific5"};
    QList<TypedText> texts;
    for (size_t i = 0; i < Controls.size(); ++i) {
        // Control i names specifics[i], so txtSpecific1 carries the first specific.
        texts.append({Controls[i], specifics[i]});
    }
    return texts;
}

QString requestFrom(QStringView code, const QStringList& fields)
{
    QString body = code.toString();
    body += FieldSeparator;
    // Gives the same body as request with these fields: an empty list joins to nothing, leaving
    // the code and its separator.
    body += fields.join(FieldSeparator);
    return body;
}

} // namespace hq::protocol::fields
