#include "report/report_file.h"

#include "platform/dialogs.h"
#include "platform/runtime_error.h"
#include "platform/save_file.h"
#include "rules/xml_characters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace qvx {

QString EscapeXmlText(const QString &text)
{
    // "&" first, so the entities inserted by the later passes are never escaped again.
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return out;
}

namespace {

// Qt's DOM parser, and the readers of earlier releases built on it, drop any
// text node that QString::trimmed() would empty, which takes in the no-break
// space and the other Unicode spaces that XML itself keeps as text. A value
// made only of such characters (a legacy file's 0xA0, say) goes out as CDATA,
// which they keep as well. A value of plain blanks, tabs and line ends is
// written as before: it is XML white space and reads back empty as it always
// has.
bool onlyUnicodeSpace(const QString &value)
{
    bool beyondXmlSpace = false;
    for (const QChar c : value) {
        if (!c.isSpace())
            return false;
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
            beyondXmlSpace = true;
    }
    return beyondXmlSpace;
}

// Whether a value needs neither escaping nor a replaced character, as nearly
// every value of a report does: one look at it instead of six passes that
// each copy it. Anything beyond the first surrogate takes the full way.
bool plainXmlText(const QString &value)
{
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (u < 0x20 ? (u != u'\t' && u != u'\n' && u != u'\r')
                     : (u >= 0xD800 || u == u'&' || u == u'<' || u == u'>' || u == u'\'' || u == u'"'))
            return false;
    }
    return true;
}

class DocumentWriter
{
public:
    void line(QLatin1String open, const QString &value, QLatin1String close)
    {
        m_text += open;
        m_text += value;
        m_text += close;
        m_text += QLatin1String("\r\n");
    }
    void line(QLatin1String literal)
    {
        m_text += literal;
        m_text += QLatin1String("\r\n");
    }
    void element(const char *name, const QString &value)
    {
        m_text += QLatin1Char('<');
        m_text += QLatin1String(name);
        m_text += QLatin1Char('>');
        if (onlyUnicodeSpace(value)) {
            m_text += QLatin1String("<![CDATA[");
            m_text += value;
            m_text += QLatin1String("]]>");
        } else {
            m_text += value;
        }
        m_text += QLatin1String("</");
        m_text += QLatin1String(name);
        m_text += QLatin1String(">\r\n");
    }
    QString &text() { return m_text; }

private:
    QString m_text;
};

} // namespace

QByteArray reportDocument(const Report &r, const QString &pin)
{
    DocumentWriter w;
    w.text().reserve(512 + r.officialCount() * 400 + r.branchCount() * 260);
    // Every value is escaped, not only those the entry windows let markup
    // into: a report also comes from a filing, a database row or an old file,
    // which never passed those windows, and one "<" or a crafted closing tag
    // in a field would leave a file that does not open or that says more than
    // the report held. A value without markup is written as it stands, so a
    // report keyed through the windows is written byte for byte as before.
    // A character no XML document may hold becomes U+FFFD: the file opens,
    // and shows where something was that could not be kept.
    const auto E = [](const QString &v) { return plainXmlText(v) ? v : EscapeXmlText(replaceXmlForbidden(v)); };
    const auto H = [&r, &E](int s) { return E(r.header(s)); };

    w.line(QLatin1String("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    w.text() += QLatin1String("<Report xmlns=\"") + ReportNamespace + QLatin1String("\" Report_Date=\"") +
                H(slot::Report_Date) + QLatin1String("\" Join_Number=\"\" cu_number=\"") + H(slot::cu_number) +
                QLatin1String("\" pin=\"") + E(pin) + QLatin1String("\">\r\n");
    w.line(QLatin1String("<signature>this is a valid QVX file</signature>"));
    w.element("checkdigit", H(slot::checkdigit));
    w.element("cu_name", H(slot::cu_name));
    w.element("am_date", H(slot::am_date));
    w.element("street", H(slot::street));
    w.element("city", H(slot::city));
    w.element("state", H(slot::state));
    w.element("zip_code", H(slot::zip_code));
    w.element("when_open", H(slot::when_open));
    w.element("hours", H(slot::hours));
    w.element("actual_street", H(slot::actual_street));
    w.element("actual_city", H(slot::actual_city));
    w.element("actual_state", H(slot::actual_state));
    w.element("actual_zip_code", H(slot::actual_zip_code));
    w.element("cc1", H(slot::cc1));
    w.element("cc2", H(slot::cc2));
    w.element("cc3", H(slot::cc3));
    w.element("phone", H(slot::phone));
    w.element("fax", H(slot::fax));
    w.element("cuemail", H(slot::cuemail));
    w.line(QLatin1String("<user_id></user_id>"));
    w.element("cert_name", H(slot::cert_name));
    w.element("cert_title", H(slot::cert_title));
    w.element("cert_date", H(slot::cert_date));
    w.element("official_changed", H(slot::official_changed));
    w.element("comments", H(slot::comments));
    w.line(QLatin1String("<Officials>"));
    for (int i = 0; i < r.officialCount(); ++i) {
        const Report::OfficialRow &o = r.officialRow(i);
        w.line(QLatin1String("<official>"));
        w.element("lastname", E(o[ocol::lastname]));
        w.element("firstname", E(o[ocol::firstname]));
        w.element("midinit", E(o[ocol::midinit]));
        w.element("title", E(o[ocol::title]));
        w.element("status", E(o[ocol::status]));
        w.element("street", E(o[ocol::street]));
        w.element("city", E(o[ocol::city]));
        w.element("state", E(o[ocol::state]));
        w.element("zip_code", E(o[ocol::zip_code]));
        w.element("hpone", E(o[ocol::hpone]));
        w.element("wphone", E(o[ocol::wphone]));
        w.element("email", E(o[ocol::email]));
        w.line(QLatin1String("</official>"));
    }
    w.line(QLatin1String("</Officials>"));
    w.line(QLatin1String("<Branches>"));
    for (int i = 0; i < r.branchCount(); ++i) {
        const Report::BranchRow &b = r.branchRow(i);
        w.line(QLatin1String("<branch>"));
        w.element("name", E(b[bcol::name]));
        w.element("street", E(b[bcol::street]));
        w.element("city", E(b[bcol::city]));
        w.element("state", E(b[bcol::state]));
        w.element("zipcode", E(b[bcol::zipcode]));
        w.element("country", E(b[bcol::country]));
        w.element("phone", E(b[bcol::phone]));
        w.element("isforeign", E(b[bcol::isforeign]));
        w.line(QLatin1String("</branch>"));
    }
    w.line(QLatin1String("</Branches>"));
    w.line(QLatin1String("</Report>"));
    return w.text().toUtf8();
}

static int writeErrorNumber(QFileDevice::FileError error)
{
    switch (error) {
    case QFileDevice::ResourceError: return 61;    // disk full
    case QFileDevice::PermissionsError: return 70; // permission denied
    case QFileDevice::OpenError: return 75;        // path/file access error
    case QFileDevice::WriteError: return 57;       // device I/O error
    default: return 75;
    }
}

int writeReportDocument(QIODevice &device, const Report &report, const QString &pin)
{
    const QByteArray bytes = reportDocument(report, pin);
    qint64 written = 0;
    while (written < bytes.size()) {
        const qint64 n = device.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            if (auto *file = qobject_cast<QFileDevice *>(&device))
                return writeErrorNumber(file->error() == QFileDevice::NoError ? QFileDevice::WriteError
                                                                              : file->error());
            return 57;
        }
        written += n;
    }
    return -1;
}

int WriteReportFile(const QString &path, const Report &report, const QString &pin)
{
    if (path.isEmpty())
        return 52; // bad file name
    const QFileInfo info(path);
    if (!info.absoluteDir().exists())
        return 76; // path not found
    if (!saveTargetRefusal(path).isEmpty())
        return 75;
    QSaveFile file(path);
    // The rename keeps the old file whole until the new one is complete.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return writeErrorNumber(file.error() == QFileDevice::NoError ? QFileDevice::OpenError : file.error());
    // A PIN is for its owner's eyes only, also in a file that was there with
    // wider permissions (QSaveFile would carry those over to the new one). A
    // file without a PIN keeps the mode it had.
    if (!pin.isEmpty() && !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        file.cancelWriting();
        return 70;
    }
    const int result = writeReportDocument(file, report, pin);
    if (result != -1) {
        file.cancelWriting();
        return result;
    }
    QFileDevice::FileError error = QFileDevice::NoError;
    if (!commitWhole(file, &error))
        return writeErrorNumber(error);
    return -1;
}

namespace {

// Deeper documents are not reports; the limit keeps the parser and the tree's
// teardown, both recursive in places, far from the end of the stack.
constexpr int MaxNestingDepth = 64;
// The XML parser takes time that grows with the square of one tag's
// attributes (60,000 of them hold it for half a minute). A report's tags carry
// five at most, and short values.
constexpr int MaxTagAttributes = 64;
constexpr qsizetype MaxStartTagBytes = 64 * 1024;

} // namespace

// A quick look at the markup before the XML parser sees it: its nesting, and
// the attributes and length of each start tag, and no document type
// declaration. It knows comments, CDATA, processing instructions and quoted
// attribute values, so markup hidden in them neither hides nor fakes a tag. Each attribute of a well-formed tag has
// exactly one quoted value, so counting the values counts the attributes; a tag that is not well-formed is refused by
// the parser in any case.
bool markupWithinLimits(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    int depth = 0;
    const auto skipPast = [&](const char *from, const char *marker, size_t len) -> const char * {
        const char *hit = std::search(from, end, marker, marker + len);
        return hit == end ? end : hit + len;
    };
    while (p < end) {
        p = static_cast<const char *>(memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p)
            break;
        const qsizetype left = end - p;
        if (left >= 4 && memcmp(p, "<!--", 4) == 0) {
            p = skipPast(p + 4, "-->", 3);
        } else if (left >= 9 && memcmp(p, "<![CDATA[", 9) == 0) {
            p = skipPast(p + 9, "]]>", 3);
        } else if (left >= 2 && p[1] == '?') {
            p = skipPast(p + 2, "?>", 2);
        } else if (left >= 2 && p[1] == '!') {
            // A document type declaration. A report has none, and what one
            // may declare is trouble: attribute-list defaults add attributes
            // to tags behind the count below (the parser looks through all of
            // them at every tag), an entity can put far more into a value
            // than its tag holds, and an external subset names a file or an
            // address. Anything else after "<!" is no XML at all.
            return false;
        } else if (left >= 2 && p[1] == '/') {
            --depth;
            p = skipPast(p + 2, ">", 1);
        } else {
            // A start tag: find its end outside quoted attribute values.
            char quote = 0;
            int attributes = 0;
            const char *q = p + 1;
            for (; q < end; ++q) {
                if (quote) {
                    if (*q == quote)
                        quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    quote = *q;
                    ++attributes;
                } else if (*q == '>') {
                    break;
                }
            }
            if (attributes > MaxTagAttributes || q - p >= MaxStartTagBytes)
                return false;
            if (q >= end)
                return true; // unterminated: the parser refuses it
            if (q[-1] != '/' && ++depth > MaxNestingDepth)
                return false;
            p = q + 1;
        }
    }
    return true;
}

namespace {

const char *const HeaderNames[] = {
    "checkdigit",
    "cu_name",
    "am_date",
    "street",
    "city",
    "state",
    "zip_code",
    "when_open",
    "hours",
    "actual_street",
    "actual_city",
    "actual_state",
    "actual_zip_code",
    "cc1",
    "cc2",
    "cc3",
    "phone",
    "fax",
    "cuemail",
    "cert_name",
    "cert_title",
    "cert_date",
    "official_changed",
    "comments",
};
static_assert(std::size(HeaderNames) == 24);

int headerSlotOf(const QString &name)
{
    for (int i = 0; i < 24; ++i)
        if (name == QLatin1String(HeaderNames[i]))
            return i + 1 + (i >= 2 ? 1 : 0); // slots 1, 2, then 4.. (slot 3 is an attribute)
    return -1;
}

template <size_t N> int columnOf(const QString &name, const std::array<const char *, N> &names)
{
    for (size_t i = 0; i < N; ++i)
        if (name == QLatin1String(names[i]))
            return static_cast<int>(i);
    return -1;
}

} // namespace

namespace {

// The document as the reader needs it: its elements in document order, each
// with its name, the end of its subtree and the span of its text within one
// buffer that holds all kept text in document order. An element's text is
// then what the DOM would give as its text content: the text of all its
// descendants, joined.
class ElementTree
{
public:
    struct Element
    {
        QString name;
        int end = 0; // index one past the last element of its subtree
        qsizetype textBegin = 0;
        qsizetype textEnd = 0;
    };

    // False when the bytes are not well-formed XML, hold no element, declare
    // a document type or hold a character that XML does not allow.
    bool parse(const QByteArray &bytes)
    {
        QXmlStreamReader reader(bytes);
        // Element and attribute names are taken as written, prefix and all.
        reader.setNamespaceProcessing(false);
        std::vector<int> open;
        open.reserve(16);
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                open.push_back(static_cast<int>(m_elements.size()));
                m_elements.push_back({reader.qualifiedName().toString(), 0, m_text.size(), 0});
                for (const QXmlStreamAttribute &a : reader.attributes())
                    if (!xmlAllowsAll(a.value()))
                        return false;
                if (open.size() == 1)
                    m_rootAttributes = reader.attributes();
                break;
            case QXmlStreamReader::EndElement: {
                Element &e = m_elements[static_cast<size_t>(open.back())];
                e.end = static_cast<int>(m_elements.size());
                e.textEnd = m_text.size();
                open.pop_back();
                break;
            }
            case QXmlStreamReader::Characters:
                // The parser refuses such characters in a document it decodes
                // as UTF-8, raw or as references; one in UTF-16 (a lone
                // surrogate) it passes on, and the writer could not write it.
                if (!xmlAllowsAll(reader.text()))
                    return false;
                if (reader.isCDATA() || !onlyXmlWhiteSpace(reader.text()))
                    m_text += reader.text();
                break;
            case QXmlStreamReader::Comment:
                if (!xmlAllowsAll(reader.text()))
                    return false;
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (!xmlAllowsAll(reader.processingInstructionData()))
                    return false;
                break;
            case QXmlStreamReader::DTD:
                // The look at the bytes refuses a declaration in UTF-8; this
                // one in any encoding.
                return false;
            default:
                // Comments, processing instructions and references to
                // entities nobody declared carry no text of a value.
                break;
            }
        }
        return !reader.hasError() && !m_elements.empty();
    }

    const Element &at(int i) const { return m_elements[static_cast<size_t>(i)]; }
    int size() const { return static_cast<int>(m_elements.size()); }
    QString text(int i) const
    {
        const Element &e = at(i);
        return m_text.mid(e.textBegin, e.textEnd - e.textBegin);
    }
    // The children of element i run from firstChild(i), each followed by its
    // nextSibling(), while below at(i).end.
    int firstChild(int i) const { return i + 1; }
    int nextSibling(int i) const { return at(i).end; }
    const QXmlStreamAttributes &rootAttributes() const { return m_rootAttributes; }

private:
    // Only the white space of XML itself (blank, tab, CR, LF) is markup
    // layout: the writer's line ends between elements. A text made of other
    // spaces, a no-break space or an ideographic space, is a value.
    static bool onlyXmlWhiteSpace(QStringView text)
    {
        for (const QChar c : text)
            if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n')
                return false;
        return true;
    }

    std::vector<Element> m_elements;
    QString m_text;
    QXmlStreamAttributes m_rootAttributes;
};

} // namespace

int readReportDocument(const QByteArray &bytes, Report &report, Dialogs &dialogs, QString *pin)
{
    if (bytes.size() > MaxReportFileSize || !markupWithinLimits(bytes))
        return 1;

    ElementTree tree;
    if (!tree.parse(bytes))
        return 1;

    // Element 0 is the document element; its children are the top level's.
    constexpr int root = 0;
    const int rootEnd = tree.at(root).end;
    int signature = -1;
    for (int c = tree.firstChild(root); c < rootEnd; c = tree.nextSibling(c)) {
        if (tree.at(c).name == QLatin1String("signature")) {
            signature = c;
            break;
        }
    }
    if (signature < 0)
        return 1;
    if (tree.text(signature) != ReportSignature) {
        dialogs.message(QStringLiteral("Invalid file type!"), OKOnly);
        return 1;
    }

    // Fill a fresh model and hand it over only when the whole file was read, so
    // an error part-way leaves the report as it was.
    auto fresh = std::make_unique<Report>();
    QString freshPin;
    if (tree.at(root).name == QLatin1String("Report")) {
        const QXmlStreamAttributes &attributes = tree.rootAttributes();
        fresh->setHeader(slot::Report_Date, attributes.value(QLatin1String("Report_Date")).toString());
        fresh->setHeader(slot::cu_number, attributes.value(QLatin1String("cu_number")).toString());
        freshPin = attributes.value(QLatin1String("pin")).toString();
    }
    for (int c = tree.firstChild(root); c < rootEnd; c = tree.nextSibling(c)) {
        const int s = headerSlotOf(tree.at(c).name);
        if (s >= 0)
            fresh->setHeader(s, tree.text(c));
    }

    // Every Officials element anywhere, in document order, then every Branches
    // element: each child element is one row, whatever its name.
    const auto readRows = [&tree](QLatin1String listName, auto columnOfName, auto setCell, auto addRow) {
        for (int list = 0; list < tree.size(); ++list) {
            if (tree.at(list).name != listName)
                continue;
            const int listEnd = tree.at(list).end;
            for (int row = tree.firstChild(list); row < listEnd; row = tree.nextSibling(row)) {
                const int rowEnd = tree.at(row).end;
                for (int f = tree.firstChild(row); f < rowEnd; f = tree.nextSibling(f)) {
                    const int c = columnOfName(tree.at(f).name);
                    if (c >= 0)
                        setCell(c, tree.text(f));
                }
                addRow();
            }
        }
    };
    readRows(
        QLatin1String("Officials"), [](const QString &name) { return columnOf(name, OfficialFieldNames); },
        [&fresh](int c, const QString &v) { fresh->setOfficial(fresh->officialCount(), c, v); },
        [&fresh] { fresh->setOfficialCount(fresh->officialCount() + 1); });
    readRows(
        QLatin1String("Branches"), [](const QString &name) { return columnOf(name, BranchFieldNames); },
        [&fresh](int c, const QString &v) { fresh->setBranch(fresh->branchCount(), c, v); },
        [&fresh] { fresh->setBranchCount(fresh->branchCount() + 1); });

    report = std::move(*fresh);
    if (pin)
        *pin = freshPin;
    return 0;
}

int ReadReportFile(const QString &path, Report &report, Dialogs &dialogs)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > MaxReportFileSize || !file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = file.read(MaxReportFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return 1;
    return readReportDocument(bytes, report, dialogs);
}

} // namespace qvx
