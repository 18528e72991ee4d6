#include "features/about/licence_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QResource>

Q_LOGGING_CATEGORY(lcLicenceTable, "LicenceTable")

namespace {

// The bytes of a resource stored uncompressed, in place; empty otherwise.
QByteArrayView licenceResourceBytes(const QString& path)
{
    const QResource resource(path);
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) return {};
    return QByteArrayView(reinterpret_cast<const char*>(resource.data()), resource.size());
}

QStringList licenceStrings(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out.append(item.toString());
    return out;
}

} // namespace

const LicenceTable& LicenceTable::embedded()
{
    static const LicenceTable table = [] {
        LicenceTable t;
        const QByteArrayView packed = licenceResourceBytes(QStringLiteral(":/licences/licence_table.bin"));
        const QByteArray json =
            packed.isEmpty() ? QByteArray() : qUncompress(reinterpret_cast<const uchar*>(packed.data()), packed.size());
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        if (!doc.isArray()) {
            qCWarning(lcLicenceTable) << "the embedded licence table is missing or damaged";
            return t;
        }
        t.m_textData = licenceResourceBytes(QStringLiteral(":/licences/licence_texts.bin"));
        const QJsonArray rows = doc.array();
        t.m_rows.reserve(rows.size());
        t.m_spans.reserve(rows.size());
        for (const QJsonValue& value : rows) {
            const QJsonObject o = value.toObject();
            LicencePackage p;
            p.name = o.value(u"name").toString();
            p.description = o.value(u"description").toString();
            p.version = o.value(u"version").toString();
            p.licenses = licenceStrings(o.value(u"licenses"));
            p.homepage = o.value(u"homepage").toString();
            p.repository = o.value(u"repository").toString();
            p.authors = licenceStrings(o.value(u"authors"));
            p.isDirectDependency = o.value(u"isDirectDependency").toBool();
            p.isBundled = o.value(u"isBundled").toBool();
            p.dependencies = licenceStrings(o.value(u"dependencies"));
            p.devDependencies = licenceStrings(o.value(u"devDependencies"));
            TextSpan span;
            const QJsonArray text = o.value(u"licenseText").toArray();
            if (text.size() == 2) {
                span.offset = text.at(0).toInteger(-1);
                span.length = text.at(1).toInteger(0);
                if (span.offset < 0 || span.length <= 0 || span.offset + span.length > t.m_textData.size()) span = {};
            }
            t.m_rows.append(std::move(p));
            t.m_spans.append(span);
        }
        return t;
    }();
    return table;
}

LicenceTable LicenceTable::fromRows(QList<LicencePackage> rows, QStringList texts)
{
    LicenceTable t;
    t.m_rows = std::move(rows);
    t.m_texts = std::move(texts);
    return t;
}

bool LicenceTable::hasLicenceText(qsizetype row) const
{
    if (row < 0 || row >= m_rows.size()) return false;
    if (row < m_spans.size()) return m_spans.at(row).length > 0;
    return row < m_texts.size() && !m_texts.at(row).isEmpty();
}

QString LicenceTable::licenceText(qsizetype row) const
{
    if (!hasLicenceText(row)) return {};
    if (row < m_spans.size()) {
        const TextSpan& span = m_spans.at(row);
        const QByteArrayView bytes = m_textData.sliced(span.offset, span.length);
        return QString::fromUtf8(qUncompress(reinterpret_cast<const uchar*>(bytes.data()), bytes.size()));
    }
    return m_texts.at(row);
}
