#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// One package the program is built from.
struct LicencePackage {
    QString name;
    QString description;  // may be empty
    QString version;      // empty when unknown
    QStringList licenses; // SPDX identifiers
    QString homepage;     // empty when none
    QString repository;   // empty when none
    QStringList authors;
    bool isDirectDependency = false;
    bool isBundled = false;
    QStringList dependencies;
    QStringList devDependencies;
};

// The constant, ordered licence table. The one compiled into the program is
// generated at build time (tools/licences/licence_table.py) and read once;
// each licence text is decompressed only when it is asked for.
class LicenceTable
{
public:
    // The table compiled into the program; empty when its resource is missing
    // or damaged (logged).
    static const LicenceTable& embedded();
    // A table of these rows in this order; texts[i] is row i's licence text
    // (missing or empty: none).
    static LicenceTable fromRows(QList<LicencePackage> rows, QStringList texts = {});

    const QList<LicencePackage>& rows() const { return m_rows; }
    qsizetype size() const { return m_rows.size(); }
    const LicencePackage& at(qsizetype row) const { return m_rows.at(row); }
    bool hasLicenceText(qsizetype row) const;
    QString licenceText(qsizetype row) const;

private:
    struct TextSpan {
        qsizetype offset = 0;
        qsizetype length = 0;
    };

    QList<LicencePackage> m_rows;
    QStringList m_texts;     // rows built in code
    QList<TextSpan> m_spans; // the embedded table: compressed texts in m_textData
    QByteArrayView m_textData;
};
