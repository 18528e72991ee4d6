/*
 * Checks the formula typesetter through its one entry point, typeset, with no app or server behind
 * it. Data rows feed formulas that must give a box of positive size and others that must be
 * refused with an error text. The remaining tests compare sizes between layouts and try input
 * beyond the limits. The result tests false on a refusal, and the error string is an optional last
 * argument.
 */
#include "features/messages/tex_typesetter.h"

#include <QTest>

class TestTex : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typesets_the_common_subset_data()
    {
        QTest::addColumn<QString>("formula");
        for (const char* f :
             {"a^2 + b^2 = c^2", "\\frac{1}{2}", "\\sqrt{x}", "\\sqrt[3]{x+1}", "x_i^2", "\\sum_{i=1}^{n} i",
              "\\int_0^1 f(x)\\,dx", "\\left( \\frac{a}{b} \\right)", "\\alpha\\beta\\Gamma", "\\text{if } x \\leq 0",
              "\\mathbb{R}", "\\hat{x} \\vec{v}", "\\lim_{x \\to 0} \\sin x", "-1", "5 and "})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void typesets_the_common_subset()
    {
        QFETCH(QString, formula);
        QString error;
        const auto result = TexTypesetter::typeset(formula, false, QFont(), &error);
        // The typesetter's own error text becomes the failure message, so a failing row tells why
        // it was refused.
        QVERIFY2(result, qPrintable(error));
        QVERIFY(result->width > 0);
        QVERIFY(result->height() > 0);
    }

    void reports_errors_data()
    {
        QTest::addColumn<QString>("formula");
        QTest::newRow("unknown command") << "\\foo x";
        QTest::newRow("unbalanced open") << "\\frac{a}{b";
        QTest::newRow("unbalanced close") << "a}";
        QTest::newRow("environment") << "\\begin{matrix} a \\end{matrix}";
        QTest::newRow("double superscript") << "x^2^3";
        QTest::newRow("missing right") << "\\left( x";
        QTest::newRow("alignment tab") << "a & b";
    }
    void reports_errors()
    {
        QFETCH(QString, formula);
        QString error;
        QVERIFY(!TexTypesetter::typeset(formula, false, QFont(), &error));
        QVERIFY(!error.isEmpty());
    }

    void layout_is_plausible()
    {
        const QFont font;
        const auto plain = TexTypesetter::typeset(QStringLiteral("x"), false, font);
        const auto fraction = TexTypesetter::typeset(QStringLiteral("\\frac{x}{y}"), false, font);
        const auto display = TexTypesetter::typeset(QStringLiteral("\\frac{x}{y}"), true, font);
        const auto power = TexTypesetter::typeset(QStringLiteral("x^2"), false, font);
        // Relations are checked instead of pixel sizes, which vary with the font. If "x" is 10
        // high, the fraction must be more than 15.
        QVERIFY(fraction->height() > plain->height() * 1.5);
        QVERIFY(display->height() > fraction->height());
        QVERIFY(power->ascent > plain->ascent);
        QVERIFY(power->width > plain->width);
    }

    void refuses_huge_input()
    {
        // Exactly one character over the limit.
        QVERIFY(!TexTypesetter::typeset(QString(TexTypesetter::kMaxFormulaLength + 1, u'x'), false, QFont()));
        // The braces balance, 200 opened and 200 closed, so a missing brace cannot be the reason
        // for the refusal.
        QVERIFY(!TexTypesetter::typeset(QString(200, u'{') + QString(200, u'}'), false, QFont()));
    }
};

QTEST_MAIN(TestTex)
#include "tst_features_tex.moc"
