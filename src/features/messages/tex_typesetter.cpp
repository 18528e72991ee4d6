/*
 * Parses TeX math source and lays it out in the same pass, with no syntax tree in between.
 * typeset() prepares the font and runs a Typesetter, whose parseRow() collects atoms, settles
 * their classes and sets them side by side. parseAtom() reads one token or group, and the builders
 * for fractions, roots, delimiters and accents call back into the parser for their arguments.
 * These methods share one cursor into the source, so arguments must be read in the order they are
 * written. Errors are thrown as TexError from any depth and become an empty result in typeset().
 */
#include "features/messages/tex_typesetter.h"

#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// Not derived from std::exception, so only a handler for this very type catches it; typeset() has
// that handler.
struct TexError {
    QString message;
};

// The class decides the gap to the neighbours in spaceBetween(). None marks explicit spaces and
// commands that draw nothing.
enum class AtomClass { None, Ord, Op, Bin, Rel, Open, Close, Punct };

struct Symbol {
    QString text;
    AtomClass cls;
};

// Built once on first use. Names are stored without their backslash, as readCommand() returns
// them, which is why single signs such as "%" and "_" are keys too.
const QHash<QString, Symbol>& symbols()
{
    static const QHash<QString, Symbol> table = [] {
        QHash<QString, Symbol> t;
        const auto ord = [&t](const char* name, const char16_t* text) {
            t.insert(QString::fromLatin1(name), {QString::fromUtf16(text), AtomClass::Ord});
        };
        const auto bin = [&t](const char* name, const char16_t* text) {
            t.insert(QString::fromLatin1(name), {QString::fromUtf16(text), AtomClass::Bin});
        };
        const auto rel = [&t](const char* name, const char16_t* text) {
            t.insert(QString::fromLatin1(name), {QString::fromUtf16(text), AtomClass::Rel});
        };
        // Greek letters: lower case italic is left to the glyph run (they are
        // ordinary symbols); upper case upright as in TeX.
        ord("alpha", u"α"), ord("beta", u"β"), ord("gamma", u"γ"), ord("delta", u"δ"), ord("epsilon", u"ϵ"),
            ord("varepsilon", u"ε"), ord("zeta", u"ζ"), ord("eta", u"η"), ord("theta", u"θ"), ord("vartheta", u"ϑ"),
            ord("iota", u"ι"), ord("kappa", u"κ"), ord("lambda", u"λ"), ord("mu", u"μ"), ord("nu", u"ν"),
            ord("xi", u"ξ"), ord("pi", u"π"), ord("varpi", u"ϖ"), ord("rho", u"ρ"), ord("varrho", u"ϱ"),
            ord("sigma", u"σ"), ord("varsigma", u"ς"), ord("tau", u"τ"), ord("upsilon", u"υ"), ord("phi", u"ϕ"),
            ord("varphi", u"φ"), ord("chi", u"χ"), ord("psi", u"ψ"), ord("omega", u"ω"), ord("Gamma", u"Γ"),
            ord("Delta", u"Δ"), ord("Theta", u"Θ"), ord("Lambda", u"Λ"), ord("Xi", u"Ξ"), ord("Pi", u"Π"),
            ord("Sigma", u"Σ"), ord("Upsilon", u"Υ"), ord("Phi", u"Φ"), ord("Psi", u"Ψ"), ord("Omega", u"Ω");
        ord("infty", u"∞"), ord("partial", u"∂"), ord("nabla", u"∇"), ord("ldots", u"…"), ord("dots", u"…"),
            ord("cdots", u"⋯"), ord("vdots", u"⋮"), ord("ddots", u"⋱"), ord("prime", u"′"), ord("angle", u"∠"),
            ord("forall", u"∀"), ord("exists", u"∃"), ord("emptyset", u"∅"), ord("varnothing", u"∅"), ord("neg", u"¬"),
            ord("lnot", u"¬"), ord("ell", u"ℓ"), ord("hbar", u"ℏ"), ord("Re", u"ℜ"), ord("Im", u"ℑ"),
            ord("aleph", u"ℵ"), ord("triangle", u"△"), ord("degree", u"°"), ord("%", u"%"), ord("$", u"$"),
            ord("#", u"#"), ord("&", u"&"), ord("_", u"_"), ord("|", u"‖"), ord("top", u"⊤"), ord("bot", u"⊥"),
            ord("checkmark", u"✓"), ord("star", u"⋆");
        bin("pm", u"±"), bin("mp", u"∓"), bin("times", u"×"), bin("div", u"÷"), bin("cdot", u"⋅"), bin("ast", u"∗"),
            bin("circ", u"∘"), bin("bullet", u"∙"), bin("oplus", u"⊕"), bin("otimes", u"⊗"), bin("cup", u"∪"),
            bin("cap", u"∩"), bin("wedge", u"∧"), bin("land", u"∧"), bin("vee", u"∨"), bin("lor", u"∨"),
            bin("setminus", u"∖");
        rel("leq", u"≤"), rel("le", u"≤"), rel("geq", u"≥"), rel("ge", u"≥"), rel("neq", u"≠"), rel("ne", u"≠"),
            rel("approx", u"≈"), rel("equiv", u"≡"), rel("sim", u"∼"), rel("simeq", u"≃"), rel("cong", u"≅"),
            rel("propto", u"∝"), rel("to", u"→"), rel("rightarrow", u"→"), rel("leftarrow", u"←"), rel("gets", u"←"),
            rel("Rightarrow", u"⇒"), rel("Leftarrow", u"⇐"), rel("Leftrightarrow", u"⇔"), rel("iff", u"⟺"),
            rel("implies", u"⟹"), rel("leftrightarrow", u"↔"), rel("mapsto", u"↦"), rel("longrightarrow", u"⟶"),
            rel("in", u"∈"), rel("notin", u"∉"), rel("ni", u"∋"), rel("subset", u"⊂"), rel("subseteq", u"⊆"),
            rel("supset", u"⊃"), rel("supseteq", u"⊇"), rel("perp", u"⊥"), rel("parallel", u"∥"), rel("mid", u"∣"),
            rel("ll", u"≪"), rel("gg", u"≫"), rel("uparrow", u"↑"), rel("downarrow", u"↓");
        // Open and Close matter twice: they set the spacing, and they let delimiterToken() accept
        // the name after \left and \right.
        t.insert(QStringLiteral("langle"), {QStringLiteral("⟨"), AtomClass::Open});
        t.insert(QStringLiteral("rangle"), {QStringLiteral("⟩"), AtomClass::Close});
        t.insert(QStringLiteral("lfloor"), {QStringLiteral("⌊"), AtomClass::Open});
        t.insert(QStringLiteral("rfloor"), {QStringLiteral("⌋"), AtomClass::Close});
        t.insert(QStringLiteral("lceil"), {QStringLiteral("⌈"), AtomClass::Open});
        t.insert(QStringLiteral("rceil"), {QStringLiteral("⌉"), AtomClass::Close});
        t.insert(QStringLiteral("{"), {QStringLiteral("{"), AtomClass::Open});
        t.insert(QStringLiteral("}"), {QStringLiteral("}"), AtomClass::Close});
        t.insert(QStringLiteral("lbrace"), {QStringLiteral("{"), AtomClass::Open});
        t.insert(QStringLiteral("rbrace"), {QStringLiteral("}"), AtomClass::Close});
        // Ordinary, since one sign serves both sides; delimiterToken() therefore accepts it by
        // name.
        t.insert(QStringLiteral("vert"), {QStringLiteral("|"), AtomClass::Ord});
        return t;
    }();
    return table;
}

// Big operators: glyph and whether display style puts the limits above and below.
const QHash<QString, QPair<QString, bool>>& bigOperators()
{
    static const QHash<QString, QPair<QString, bool>> table = {
        {"sum", {"∑", true}},    {"prod", {"∏", true}},   {"coprod", {"∐", true}},
        {"bigcup", {"⋃", true}}, {"bigcap", {"⋂", true}}, {"int", {"∫", false}},
        {"iint", {"∬", false}},  {"iiint", {"∭", false}}, {"oint", {"∮", false}},
    };
    return table;
}

// Function names set upright; the flag: limits go below in display style.
const QHash<QString, bool>& functionNames()
{
    // The name itself is the text drawn, except for liminf and limsup, which command() splits into
    // two words.
    static const QHash<QString, bool> table = {
        {"sin", false},    {"cos", false},    {"tan", false},    {"cot", false},   {"sec", false},   {"csc", false},
        {"arcsin", false}, {"arccos", false}, {"arctan", false}, {"sinh", false},  {"cosh", false},  {"tanh", false},
        {"log", false},    {"ln", false},     {"lg", false},     {"exp", false},   {"deg", false},   {"det", true},
        {"dim", false},    {"gcd", true},     {"lim", true},     {"liminf", true}, {"limsup", true}, {"max", true},
        {"min", true},     {"sup", true},     {"inf", true},     {"arg", false},   {"ker", false},   {"Pr", true},
        {"mod", false},
    };
    return table;
}

// Handed down by const reference and copied to change it, so a new face or size ends with the
// group or argument it was made for. The level and the font size belong together; scriptStyle()
// changes both.
struct Style {
    QFont font;
    int level = 1; // 0 display, 1 text, 2 script, 3 script-script
    enum class Face { Math, Upright, Bold, Italic, Text, Blackboard } face = Face::Math;
};

// A laid-out piece of a row, with its baseline at y = 0. attachScripts() replaces the box but
// leaves the class, so a sum with limits is still spaced as an operator.
struct Atom {
    TexFormula box;
    AtomClass cls = AtomClass::Ord;
    bool limits = false; // big operator or function name whose scripts go above and below
};

// Good for one run: neither the cursor nor the nesting count is reset, and after an error both
// stay where the throw left them.
class Typesetter
{
public:
    Typesetter(const QString& source, const QFont& font) : s(source), baseFont(font) {}

    TexFormula run(bool display)
    {
        Style style;
        style.font = baseFont;
        style.level = display ? 0 : 1;
        // With Stop::End the row returns only once the source is used up; a stray "}" throws
        // inside it.
        TexFormula result = parseRow(style, Stop::End);
        if (pos < s.size()) throw TexError{QStringLiteral("Unexpected '%1'").arg(s[pos])};
        return result;
    }

private:
    // What closes a row. Brace and Bracket consume their closing sign, while Right leaves the
    // cursor in front of the marker for delimited().
    enum class Stop { End, Brace, Right, Bracket };

    // Factors on the base font, not on the current one: a 20 point formula has 14 point scripts
    // and 10 point scripts of scripts.
    static double scaleFor(int level) { return level <= 1 ? 1.0 : level == 2 ? 0.7 : 0.5; }

    Style scriptStyle(const Style& style) const
    {
        Style out = style;
        // Levels 0 and 1 go to 2, and anything deeper stays at 3, so the text stops shrinking
        // after two steps.
        out.level = style.level <= 1 ? 2 : 3;
        out.font.setPointSizeF(baseFont.pointSizeF() * scaleFor(out.level));
        if (baseFont.pointSizeF() <= 0) out.font.setPixelSize(qMax(1, int(baseFont.pixelSize() * scaleFor(out.level))));
        return out;
    }

    Style fractionStyle(const Style& style) const
    {
        // A display fraction keeps the full size for its parts and only lowers the level, so a
        // fraction nested inside it is set in script size.
        if (style.level == 0) {
            Style out = style;
            out.level = 1;
            return out;
        }
        return scriptStyle(style);
    }

    // An estimate of the em from the line height: a height of 25 gives 20. Gaps, padding and mark
    // sizes are fractions of it, so they scale with the font.
    static double em(const Style& style) { return QFontMetricsF(style.font).height() * 0.8; }

    // The height above the baseline on which fraction bars, big operators and stretched delimiters
    // are centred. It is positive upwards, so item coordinates use its negative.
    static double axis(const Style& style) { return QFontMetricsF(style.font).xHeight() * 0.5; }

    // At least 1, so that strokes stay visible in small fonts: an em of 10 would give 0.6, an em
    // of 20 gives 1.2.
    static double rule(const Style& style) { return qMax(1.0, em(style) * 0.06); }

    // Measures text as a box. The width is the advance, so neighbours keep their normal distance,
    // while the tight height follows the ink, so scripts and bars sit close to what is really
    // drawn.
    TexFormula glyphs(const QString& text, const QFont& font, bool tight = true) const
    {
        TexFormula box;
        const QFontMetricsF fm(font);
        box.width = fm.horizontalAdvance(text);
        // A slanted glyph leans past its advance; the extra keeps it off the next one.
        if (font.italic()) box.width += fm.height() * 0.04;
        const QRectF bounds = tight ? fm.tightBoundingRect(text) : QRectF(0, -fm.ascent(), 0, fm.height());
        // The bounds are relative to the baseline with y down: top -12 and bottom 3 give ascent 12
        // and descent 3. Ink wholly above the baseline, as in a minus sign, gives descent 0.
        box.ascent = qMax(0.0, -bounds.top());
        box.descent = qMax(0.0, bounds.bottom());
        // Blank text keeps its width but must not raise or deepen the row.
        if (text.trimmed().isEmpty()) box.ascent = box.descent = 0;
        TexFormula::Item item;
        item.kind = TexFormula::Item::Kind::Text;
        item.text = text;
        item.font = font;
        box.items.append(item);
        return box;
    }

    // A box without items. The width may be negative, as for \!, which pulls the next atom back.
    static TexFormula space(double width)
    {
        TexFormula box;
        box.width = width;
        return box;
    }

    QFont faceFont(const Style& style, bool letter) const
    {
        QFont font = style.font;
        switch (style.face) {
        case Style::Face::Math:
            // In the math face letters slant while digits and signs are set upright, whatever the
            // incoming font says.
            font.setItalic(letter);
            break;
        case Style::Face::Italic:
            font.setItalic(true);
            break;
        case Style::Face::Bold:
            font.setBold(true);
            break;
        default:
            break;
        }
        return font;
    }

    // At the end of the source this is a null character, so callers can compare it without a
    // bounds check.
    QChar peek() const { return pos < s.size() ? s[pos] : QChar(); }

    void skipSpaces()
    {
        while (pos < s.size() && s[pos].isSpace())
            ++pos;
    }

    QString readCommand()
    {
        // at a backslash
        ++pos;
        if (pos >= s.size()) throw TexError{QStringLiteral("Trailing backslash")};
        // A non-letter is a complete name on its own, so "\,x" reads "," and leaves the cursor on
        // x.
        if (!s[pos].isLetter()) return QString(s[pos++]);
        const int start = pos;
        // Stops at the first non-letter: "\frac12" reads "frac" and leaves "1" and "2" as the two
        // arguments.
        while (pos < s.size() && s[pos].isLetter())
            ++pos;
        return s.mid(start, pos - start);
    }

    // A mandatory argument: a group or a single token.
    TexFormula argument(const Style& style)
    {
        skipSpaces();
        if (pos >= s.size()) throw TexError{QStringLiteral("Missing argument")};
        if (peek() == u'{') {
            ++pos;
            TexFormula row = parseRow(style, Stop::Brace);
            return row;
        }
        // One token, which may be a command with arguments of its own, so "x^\sqrt2" works. The
        // atom's class is dropped; scripts that follow are left for the surrounding row.
        Atom atom = parseAtom(style);
        return atom.box;
    }

    // Returns the source between two braces unparsed, with inner braces and spaces kept. For
    // "{a{b}c}" the depth runs 1, 2, 1, 0 and the result is "a{b}c".
    QString rawGroup()
    {
        skipSpaces();
        if (peek() != u'{') throw TexError{QStringLiteral("Expected '{'")};
        // A local brace count that hides the member of the same name; row nesting is not touched
        // here.
        int depth = 0;
        const int start = pos + 1;
        for (; pos < s.size(); ++pos) {
            // Together with the loop's own step this passes over the escaped character, so "\{"
            // and "\}" do not count as braces.
            if (s[pos] == u'\\') {
                ++pos;
                continue;
            }
            if (s[pos] == u'{') ++depth;
            if (s[pos] == u'}' && --depth == 0) {
                ++pos;
                return s.mid(start, pos - 1 - start);
            }
        }
        throw TexError{QStringLiteral("Missing '}'")};
    }

    // The gap in units of 1/18 em, for classes already settled by parseRow(). With an em of 18,
    // "a=b" gets 5 on each side of the sign, "a+b" gets 4, and "a,b" gets 3 after the comma.
    static double spaceBetween(AtomClass left, AtomClass right, const Style& style)
    {
        if (left == AtomClass::None) return 0;
        const double unit = em(style) / 18.0;
        const bool tight = style.level >= 2;
        // Relations are tested before binary operators, so their wider gap wins. Two relations in
        // a row get none, which keeps a typed "<=" together.
        if (right == AtomClass::Rel && left != AtomClass::Rel && left != AtomClass::Open && left != AtomClass::Punct)
            return tight ? 0 : 5 * unit;
        if (left == AtomClass::Rel && right != AtomClass::Rel && right != AtomClass::Close && right != AtomClass::Punct)
            return tight ? 0 : 5 * unit;
        if (right == AtomClass::Bin || left == AtomClass::Bin) return tight ? 0 : 4 * unit;
        if (left == AtomClass::Punct) return tight ? 0 : 3 * unit;
        // Kept in scripts too, since without it a function name would run into its argument, as in
        // "2\sin x".
        if ((left == AtomClass::Op && (right == AtomClass::Ord || right == AtomClass::Op)) ||
            (left == AtomClass::Ord && right == AtomClass::Op))
            return 3 * unit;
        return 0;
    }

    TexFormula parseRow(const Style& style, Stop stop)
    {
        // Counts the rows open inside one another, the outermost included: 64 are accepted and the
        // next one throws.
        if (++depth > 64) throw TexError{QStringLiteral("Formula nested too deeply")};
        QList<Atom> atoms;
        while (true) {
            skipSpaces();
            // Running out of source is a normal end for the outermost row only; the other kinds
            // still wait for their closing sign.
            if (pos >= s.size()) {
                if (stop == Stop::Brace) throw TexError{QStringLiteral("Missing '}'")};
                if (stop == Stop::Right) throw TexError{QStringLiteral("Missing \\right")};
                if (stop == Stop::Bracket) throw TexError{QStringLiteral("Missing ']'")};
                break;
            }
            const QChar c = s[pos];
            if (c == u'}') {
                if (stop != Stop::Brace) throw TexError{QStringLiteral("Unexpected '}'")};
                ++pos;
                break;
            }
            // Closes only the index of a root. Elsewhere "]" falls through and is set as an
            // ordinary closing bracket.
            if (c == u']' && stop == Stop::Bracket) {
                ++pos;
                break;
            }
            if (c == u'\\' && s.mid(pos, 6) == QLatin1String("\\right")) {
                if (stop != Stop::Right) throw TexError{QStringLiteral("Unexpected \\right")};
                break;
            }
            if (c == u'^' || c == u'_') {
                // A script with nothing before it, as in "^2", hangs on an empty atom of zero
                // width.
                if (atoms.isEmpty()) atoms.append(Atom{});
                attachScripts(atoms.last(), style);
                continue;
            }
            Atom atom = parseAtom(style);
            // Comments and ignored commands leave nothing behind, so "\sum\limits_i" still
            // attaches its script to the sum. Explicit spaces have a width and stay.
            if (atom.cls == AtomClass::None && atom.box.items.isEmpty() && atom.box.width == 0) continue;
            atoms.append(atom);
        }
        --depth;

        // A binary operator without a left operand is an ordinary symbol (a sign).
        AtomClass previous = AtomClass::None;
        for (Atom& atom : atoms) {
            // In "a=-b" the minus follows a relation and becomes a sign, set close to b. In "a--b"
            // the first minus stays binary and the second becomes the sign. The new class feeds
            // the next test, so order matters.
            if (atom.cls == AtomClass::Bin &&
                (previous == AtomClass::None || previous == AtomClass::Bin || previous == AtomClass::Rel ||
                 previous == AtomClass::Open || previous == AtomClass::Punct || previous == AtomClass::Op))
                atom.cls = AtomClass::Ord;
            previous = atom.cls;
        }
        // The same holds when the right operand is absent, as in "a+".
        if (!atoms.isEmpty() && atoms.last().cls == AtomClass::Bin) atoms.last().cls = AtomClass::Ord;

        TexFormula row;
        double x = 0;
        previous = AtomClass::None;
        for (const Atom& atom : atoms) {
            x += spaceBetween(previous, atom.cls, style);
            row.place(atom.box, x, 0);
            x += atom.box.width;
            // Set outright, because place() only ever widens: a 10 wide atom followed by a space
            // of -3 must end at 7, not 10.
            row.width = x;
            previous = atom.cls;
        }
        return row;
    }

    // Expects the cursor on "^" or "_". Reads at most one of each, in either order, then swaps the
    // atom's box for one that includes them.
    void attachScripts(Atom& base, const Style& style)
    {
        std::optional<TexFormula> sup;
        std::optional<TexFormula> sub;
        const Style small = scriptStyle(style);
        while (pos < s.size() && (s[pos] == u'^' || s[pos] == u'_')) {
            const bool isSup = s[pos] == u'^';
            ++pos;
            TexFormula arg = argument(small);
            if (isSup) {
                if (sup) throw TexError{QStringLiteral("Double superscript")};
                sup = arg;
            } else {
                if (sub) throw TexError{QStringLiteral("Double subscript")};
                sub = arg;
            }
            skipSpaces();
        }
        // A prime is a superscript of its own.
        const TexFormula nucleus = base.box;
        TexFormula out;
        const double unit = em(style);
        // Only display level stacks the scripts; in running text the same operator takes them at
        // its side, which keeps the line low.
        if (base.limits && style.level == 0) {
            // The widest of the three sets the width and the others are centred: a nucleus of 20
            // over a subscript of 30 starts at 5.
            const double width = std::max({nucleus.width, sup ? sup->width : 0.0, sub ? sub->width : 0.0});
            out.place(nucleus, (width - nucleus.width) / 2, 0);
            const double gap = unit * 0.15;
            // The script's own descent is added so that the gap lies between ink and ink. Below,
            // the shift is negative because place() counts upwards.
            if (sup) out.place(*sup, (width - sup->width) / 2, nucleus.ascent + gap + sup->descent);
            if (sub) out.place(*sub, (width - sub->width) / 2, -(nucleus.descent + gap + sub->ascent));
            out.width = width;
        } else {
            out.place(nucleus, 0, 0);
            const double x = nucleus.width + unit * 0.03;
            // Raised by at least 0.4 em, or until the superscript's upper half rises above the
            // nucleus. With em 20 and script ascent 8, a nucleus of ascent 9 gives max(8, 5) = 8
            // and one of 30 gives 26.
            double supShift = qMax(unit * 0.4, nucleus.ascent - (sup ? sup->ascent * 0.5 : 0.0));
            double subDrop = qMax(unit * 0.2, nucleus.descent + (sub ? sub->ascent * 0.3 : 0.0));
            if (sup && sub) {
                // The distance from the superscript's lower edge to the subscript's upper edge,
                // negative when they overlap. With em 20 at least 2.4 is wanted; a gap of 1 is
                // short by 1.4, so each script moves away by 0.7.
                const double gap = (supShift - sup->descent) - (sub->ascent - subDrop);
                if (gap < unit * 0.12) {
                    const double extra = unit * 0.12 - gap;
                    supShift += extra / 2;
                    subDrop += extra / 2;
                }
            }
            double width = x;
            if (sup) {
                out.place(*sup, x, supShift);
                width = qMax(width, x + sup->width);
            }
            if (sub) {
                out.place(*sub, x, -subDrop);
                width = qMax(width, x + sub->width);
            }
            // A little room after the scripts, so that the next atom does not touch them.
            out.width = width + unit * 0.05;
        }
        base.box = out;
    }

    // Maps one typed character to its glyph and spacing class. The keyboard hyphen and asterisk
    // are drawn as the proper mathematical signs; anything not listed is ordinary.
    Atom character(QChar c, const Style& style)
    {
        Atom atom;
        QString text(c);
        AtomClass cls = AtomClass::Ord;
        bool letter = c.isLetter();
        switch (c.unicode()) {
        case u'+':
            cls = AtomClass::Bin;
            break;
        case u'-':
            text = QStringLiteral("−");
            cls = AtomClass::Bin;
            break;
        case u'*':
            text = QStringLiteral("∗");
            cls = AtomClass::Bin;
            break;
        case u'=':
        case u'<':
        case u'>':
        case u':':
            cls = AtomClass::Rel;
            break;
        case u'(':
        case u'[':
            cls = AtomClass::Open;
            break;
        case u')':
        case u']':
        case u'!':
        case u'?':
            cls = AtomClass::Close;
            break;
        case u',':
        case u';':
            cls = AtomClass::Punct;
            break;
        case u'\'':
            text = QStringLiteral("′");
            break;
        default:
            break;
        }
        if (style.face == Style::Face::Blackboard && letter) {
            static const QHash<QChar, QString> doubleStruck = {{u'R', "ℝ"}, {u'N', "ℕ"}, {u'Z', "ℤ"}, {u'Q', "ℚ"},
                                                               {u'C', "ℂ"}, {u'P', "ℙ"}, {u'H', "ℍ"}};
            // Letters without an entry keep their plain form; either way the result is upright.
            text = doubleStruck.value(c, text);
            letter = false;
        }
        // Letters of other scripts (CJK and so on) stay upright.
        if (letter && c.script() != QChar::Script_Latin && c.script() != QChar::Script_Greek) letter = false;
        atom.box = glyphs(text, faceFont(style, letter));
        atom.cls = cls;
        return atom;
    }

    // The cursor must be inside the source; both callers check that first. Reads one token and
    // leaves any scripts after it unread.
    Atom parseAtom(const Style& style)
    {
        const QChar c = s[pos];
        if (c == u'{') {
            ++pos;
            // A group counts as ordinary whatever it holds, so "{=}" loses the spacing of a
            // relation.
            return Atom{parseRow(style, Stop::Brace), AtomClass::Ord};
        }
        if (c == u'%') {
            // The line break stays unread and is skipped later as white space.
            while (pos < s.size() && s[pos] != u'\n')
                ++pos;
            return Atom{{}, AtomClass::None};
        }
        if (c == u'~') {
            ++pos;
            return Atom{space(em(style) * 0.33), AtomClass::None};
        }
        if (c == u'&' || c == u'#') throw TexError{QStringLiteral("Unexpected '%1'").arg(c)};
        if (c != u'\\') {
            ++pos;
            // Characters beyond the basic plane take two code units, which must reach the font
            // together to form one glyph.
            if (c.isHighSurrogate() && pos < s.size()) {
                Atom atom;
                atom.box = glyphs(QString(c) + s[pos++], faceFont(style, false));
                return atom;
            }
            return character(c, style);
        }
        const QString name = readCommand();
        return command(name, style);
    }

    // Turns a command name, already read, into an atom. Spaces and structures come first and read
    // their arguments from the cursor; the three name tables are tried after them.
    Atom command(const QString& name, const Style& style)
    {
        const double unit = em(style);
        // The same 1/18 em units as in spaceBetween(), but fixed: these spaces also keep their
        // width in scripts.
        if (name == QLatin1String(",")) return Atom{space(unit * 3 / 18), AtomClass::None};
        if (name == QLatin1String(":") || name == QLatin1String(">"))
            return Atom{space(unit * 4 / 18), AtomClass::None};
        if (name == QLatin1String(";")) return Atom{space(unit * 5 / 18), AtomClass::None};
        if (name == QLatin1String(" ")) return Atom{space(unit * 0.33), AtomClass::None};
        if (name == QLatin1String("quad")) return Atom{space(unit), AtomClass::None};
        if (name == QLatin1String("qquad")) return Atom{space(unit * 2), AtomClass::None};
        if (name == QLatin1String("!")) return Atom{space(-unit * 3 / 18), AtomClass::None};
        // Accepted without effect, so that a formula using them is still typeset.
        if (name == QLatin1String("limits") || name == QLatin1String("nolimits") ||
            name == QLatin1String("displaystyle") || name == QLatin1String("textstyle"))
            return Atom{{}, AtomClass::None};
        if (name == QLatin1String("frac") || name == QLatin1String("dfrac") || name == QLatin1String("tfrac"))
            return fraction(name, style);
        if (name == QLatin1String("sqrt")) return root(style);
        if (name == QLatin1String("left")) return delimited(style);
        if (name == QLatin1String("text") || name == QLatin1String("mbox") || name == QLatin1String("textrm")) {
            // Read raw because spaces count here and commands are not interpreted; "x y" keeps its
            // gap, which parseRow() would skip.
            QString text = rawGroup();
            text.replace(QLatin1String("\\ "), QLatin1String(" "));
            Atom atom{glyphs(text, style.font), AtomClass::Ord};
            return atom;
        }
        if (name == QLatin1String("mathrm") || name == QLatin1String("mathbf") || name == QLatin1String("mathit") ||
            name == QLatin1String("mathbb") || name == QLatin1String("mathcal") ||
            name == QLatin1String("boldsymbol") || name == QLatin1String("mathsf") ||
            name == QLatin1String("operatorname")) {
            Style inner = style;
            inner.face = name == QLatin1String("mathbf") || name == QLatin1String("boldsymbol") ? Style::Face::Bold
                         : name == QLatin1String("mathit") || name == QLatin1String("mathcal")  ? Style::Face::Italic
                         : name == QLatin1String("mathbb") ? Style::Face::Blackboard
                                                           : Style::Face::Upright;
            // \operatorname gets the class of \sin and so the same gap before its argument; the
            // other names only change the face.
            Atom atom{argument(inner), name == QLatin1String("operatorname") ? AtomClass::Op : AtomClass::Ord};
            return atom;
        }
        if (name == QLatin1String("hat") || name == QLatin1String("widehat") || name == QLatin1String("bar") ||
            name == QLatin1String("overline") || name == QLatin1String("vec") || name == QLatin1String("dot") ||
            name == QLatin1String("ddot") || name == QLatin1String("tilde") || name == QLatin1String("widetilde") ||
            name == QLatin1String("underline"))
            return accent(name, style);
        if (const auto op = bigOperators().constFind(name); op != bigOperators().constEnd()) {
            QFont font = style.font;
            // A 10 point font gives an 18 point sign in display style and 12.5 points in running
            // text.
            const double grow = style.level == 0 ? 1.8 : 1.25;
            font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * grow : 12 * grow);
            TexFormula glyph = glyphs(op->first, font);
            TexFormula centred;
            // Moves the middle of the glyph onto the axis. With ascent 20, descent 4 and axis 5
            // the middle lies at 8, so the glyph is lowered by 3 and then spans 17 above to 7
            // below.
            centred.place(glyph, 0, axis(style) - (glyph.ascent - glyph.descent) / 2);
            // Signs with scripts at the side get extra width, so that these stand clear of the
            // stroke.
            centred.width = glyph.width + (op->second ? 0 : unit * 0.1);
            return Atom{centred, AtomClass::Op, op->second};
        }
        if (const auto fn = functionNames().constFind(name); fn != functionNames().constEnd()) {
            QFont font = style.font;
            font.setItalic(false);
            return Atom{glyphs(name == QLatin1String("liminf")   ? QStringLiteral("lim inf")
                               : name == QLatin1String("limsup") ? QStringLiteral("lim sup")
                                                                 : name,
                               font),
                        AtomClass::Op, fn.value()};
        }
        if (const auto symbol = symbols().constFind(name); symbol != symbols().constEnd()) {
            QFont font = style.font;
            // Lower-case Greek letters are variables and set in italics.
            const QChar first = symbol->text.at(0);
            font.setItalic(style.face == Style::Face::Math && first.script() == QChar::Script_Greek && first.isLower());
            return Atom{glyphs(symbol->text, font), symbol->cls};
        }
        // An unknown name fails the whole formula; nothing is drawn in its place.
        throw TexError{QStringLiteral("Undefined control sequence \\%1").arg(name)};
    }

    Atom fraction(const QString& name, const Style& style)
    {
        // \dfrac keeps the current size and \tfrac takes script size, wherever they stand; plain
        // \frac depends on the level.
        Style inner = name == QLatin1String("dfrac")   ? Style{style.font, 1, style.face}
                      : name == QLatin1String("tfrac") ? scriptStyle(style)
                                                       : fractionStyle(style);
        if (name == QLatin1String("dfrac")) inner.font = style.font;
        // Each call moves the cursor past one argument, so the numerator has to be read first.
        const TexFormula numerator = argument(inner);
        const TexFormula denominator = argument(inner);
        const double unit = em(style);
        const double thickness = rule(style);
        const double gap = style.level == 0 ? thickness * 3 : thickness * 1.5;
        const double a = axis(style);
        const double pad = unit * 0.12;
        const double width = qMax(numerator.width, denominator.width) + 2 * pad;
        TexFormula out;
        // Measured from the axis outwards. With axis 5, bar 2, gap 6 and numerator descent 1 the
        // shift is 13, so the numerator ends at 12, just 6 above the bar's upper edge at 6. The
        // denominator mirrors this below.
        out.place(numerator, (width - numerator.width) / 2, a + thickness / 2 + gap + numerator.descent);
        out.place(denominator, (width - denominator.width) / 2, a - thickness / 2 - gap - denominator.ascent);
        TexFormula::Item bar;
        bar.kind = TexFormula::Item::Kind::Line;
        bar.line = QLineF(pad * 0.5, -a, width - pad * 0.5, -a);
        bar.thickness = thickness;
        // Added directly, without growing the extent: the numerator and denominator already reach
        // beyond the bar on both sides.
        out.items.append(bar);
        out.width = width;
        return Atom{out, AtomClass::Ord};
    }

    Atom root(const Style& style)
    {
        std::optional<TexFormula> index;
        skipSpaces();
        if (peek() == u'[') {
            ++pos;
            // Applied twice to reach the smallest size from any level.
            Style small = scriptStyle(scriptStyle(style));
            index = parseRow(small, Stop::Bracket);
        }
        const TexFormula body = argument(style);
        const double unit = em(style);
        const double thickness = rule(style);
        const double gap = unit * 0.12;
        // Path coordinates have y down, so the top is negative. The minimum of 0.55 em keeps the
        // sign from collapsing over a low body such as a dot.
        const double top = -(qMax(body.ascent, unit * 0.55) + gap + thickness);
        const double bottom = qMax(body.descent, unit * 0.05) + thickness;
        const double signWidth = unit * 0.6;
        // An index wider than 0.45 of the sign pushes the sign right. With em 20 the sign is 12
        // wide and has 5.4 to spare, so an index of 9 gives a lead of 3.6 and one of 4 gives none.
        const double lead = index ? qMax(0.0, index->width - signWidth * 0.45) : 0.0;
        const double mid = bottom - (bottom - top) * 0.4;
        // One stroke: a short hook, down to the foot, up to the top and along the bar over the
        // body.
        QPainterPath path;
        path.moveTo(lead, mid + unit * 0.05);
        path.lineTo(lead + signWidth * 0.2, mid - unit * 0.02);
        path.lineTo(lead + signWidth * 0.5, bottom);
        path.lineTo(lead + signWidth, top);
        path.lineTo(lead + signWidth + body.width + unit * 0.1, top);
        TexFormula out;
        // The index ends at 0.45 of the sign's width and its ink stays 0.1 em above the hook. In
        // the case of 9 above it starts exactly at 0.
        if (index) out.place(*index, lead + signWidth * 0.45 - index->width, -mid + unit * 0.1 + index->descent);
        out.place(body, lead + signWidth + unit * 0.05, 0);
        TexFormula::Item sign;
        sign.kind = TexFormula::Item::Kind::Path;
        sign.path = path;
        sign.thickness = thickness;
        out.items.append(sign);
        out.width = lead + signWidth + body.width + unit * 0.15;
        // The path was appended without place(), so its reach, half a stroke included, has to be
        // added by hand.
        out.ascent = qMax(out.ascent, -top + thickness / 2);
        out.descent = qMax(out.descent, bottom);
        return Atom{out, AtomClass::Ord};
    }

    // Reads what follows \left or \right and returns its text. An unescaped character is taken as
    // it is; stretched() decides whether it can serve as a delimiter.
    QString delimiterToken()
    {
        skipSpaces();
        if (pos >= s.size()) throw TexError{QStringLiteral("Missing delimiter")};
        if (s[pos] != u'\\') return QString(s[pos++]);
        const QString name = readCommand();
        if (name == QLatin1String("{") || name == QLatin1String("lbrace")) return QStringLiteral("{");
        if (name == QLatin1String("}") || name == QLatin1String("rbrace")) return QStringLiteral("}");
        if (name == QLatin1String("|")) return QStringLiteral("‖");
        if (const auto symbol = symbols().constFind(name);
            symbol != symbols().constEnd() &&
            (symbol->cls == AtomClass::Open || symbol->cls == AtomClass::Close || name == QLatin1String("vert")))
            return symbol->text;
        throw TexError{QStringLiteral("Bad delimiter \\%1").arg(name)};
    }

    TexFormula stretched(const QString& delimiter, double ascent, double descent, const Style& style)
    {
        // A dot stands for an invisible delimiter: the pair is complete, but only a small gap is
        // left.
        if (delimiter == QLatin1String(".")) return space(em(style) * 0.1);
        static const QString allowed = QStringLiteral("()[]{}|‖⟨⟩⌊⌋⌈⌉/");
        if (delimiter.size() != 1 || !allowed.contains(delimiter)) throw TexError{QStringLiteral("Bad delimiter")};
        const double a = axis(style);
        // The larger reach from the axis, so that a delimiter centred there covers the body on
        // both sides: ascent 20, descent 4 and axis 5 give max(15, 9) = 15, a height of 30.
        const double half = qMax(ascent - a, descent + a);
        TexFormula glyph = glyphs(delimiter, style.font);
        const double natural = glyph.height();
        // Enlarges only when the glyph falls short by more than 5 percent, and never shrinks it. A
        // natural height of 16 against 30 gives a factor of 1.875, so 12 points become 22.5. The
        // first test also avoids a division by zero.
        if (natural > 0 && 2 * half > natural * 1.05) {
            QFont font = style.font;
            const double factor = 2 * half / natural;
            font.setPointSizeF((font.pointSizeF() > 0 ? font.pointSizeF() : 12) * factor);
            glyph = glyphs(delimiter, font);
        }
        TexFormula out;
        // Centred again with the final glyph, whose measures have changed with the font.
        out.place(glyph, 0, a - (glyph.ascent - glyph.descent) / 2);
        out.width = glyph.width;
        return out;
    }

    Atom delimited(const Style& style)
    {
        const QString open = delimiterToken();
        // The body comes before both delimiters are built, because its height decides theirs.
        const TexFormula body = parseRow(style, Stop::Right);
        // parseRow() stopped in front of the marker; its six characters are passed here so that
        // the closing delimiter is next.
        pos += 6; // \right
        const QString close = delimiterToken();
        const TexFormula left = stretched(open, body.ascent, body.descent, style);
        const TexFormula right = stretched(close, body.ascent, body.descent, style);
        TexFormula out;
        out.place(left, 0, 0);
        out.place(body, left.width, 0);
        out.place(right, left.width + body.width, 0);
        out.width = left.width + body.width + right.width;
        return Atom{out, AtomClass::Ord};
    }

    Atom accent(const QString& name, const Style& style)
    {
        const TexFormula body = argument(style);
        const double unit = em(style);
        const double thickness = rule(style);
        TexFormula out;
        out.place(body, 0, 0);
        // A narrow body still gets a mark of at least 0.4 em, and the box grows with it.
        const double w = qMax(body.width, unit * 0.4);
        out.width = qMax(out.width, w);
        // The line on which the marks above sit: 0.1 em over the ink, but no lower than 0.6 em
        // above the baseline.
        const double y = -(qMax(body.ascent, unit * 0.5) + unit * 0.1);
        TexFormula::Item mark;
        mark.kind = TexFormula::Item::Kind::Path;
        mark.thickness = thickness;
        QPainterPath path;
        const double centre = body.width / 2 + (name == QLatin1String("vec") ? 0 : unit * 0.05);
        if (name == QLatin1String("underline")) {
            const double under = body.descent + unit * 0.1;
            path.moveTo(0, under);
            path.lineTo(body.width, under);
            // This mark hangs below, so it deepens the box and leaves the ascent alone.
            out.descent = qMax(out.descent, under + thickness);
        } else if (name == QLatin1String("bar") || name == QLatin1String("overline")) {
            path.moveTo(0, y);
            path.lineTo(w, y);
        } else if (name == QLatin1String("hat") || name == QLatin1String("widehat")) {
            // The wide form spans the body; the plain one has a fixed size, however long the body
            // is.
            const double half = name == QLatin1String("widehat") ? w / 2 : unit * 0.18;
            path.moveTo(centre - half, y + unit * 0.02);
            path.lineTo(centre, y - unit * 0.12);
            path.lineTo(centre + half, y + unit * 0.02);
        } else if (name == QLatin1String("vec")) {
            const double half = qMax(unit * 0.2, body.width / 2);
            path.moveTo(centre - half, y);
            path.lineTo(centre + half, y);
            // The arrow head is a second stroke in the same path, drawn through the tip.
            path.moveTo(centre + half - unit * 0.1, y - unit * 0.07);
            path.lineTo(centre + half, y);
            path.lineTo(centre + half - unit * 0.1, y + unit * 0.07);
        } else if (name == QLatin1String("tilde") || name == QLatin1String("widetilde")) {
            const double half = name == QLatin1String("widetilde") ? w / 2 : unit * 0.2;
            path.moveTo(centre - half, y);
            path.cubicTo(centre - half / 2, y - unit * 0.12, centre + half / 2, y + unit * 0.12, centre + half,
                         y - unit * 0.02);
        } else {
            const double r = thickness * 0.8;
            if (name == QLatin1String("ddot")) {
                path.addEllipse(QPointF(centre - unit * 0.1, y), r, r);
                path.addEllipse(QPointF(centre + unit * 0.1, y), r, r);
            } else {
                path.addEllipse(QPointF(centre, y), r, r);
            }
        }
        mark.path = path;
        out.items.append(mark);
        // The mark bypasses place(), so its height is added here; 0.15 em covers the peak of a
        // hat, which rises 0.12 em above the line.
        if (name != QLatin1String("underline")) out.ascent = qMax(out.ascent, -y + unit * 0.15);
        return Atom{out, AtomClass::Ord};
    }

    // Only a reference, so the source must outlive the typesetter; in typeset() both last for the
    // same call.
    const QString& s;
    QFont baseFont;
    // The next unread code unit. It moves forward only, so nothing is parsed twice.
    int pos = 0;
    int depth = 0;
};

} // namespace

std::optional<TexFormula> TexTypesetter::typeset(const QString& formula, bool display, const QFont& font,
                                                 QString* error)
{
    // Tested before any parsing. The error text is optional and is written on failure only, so on
    // success the caller's string keeps its old value.
    if (formula.size() > kMaxFormulaLength) {
        if (error) *error = QStringLiteral("Formula too long");
        return std::nullopt;
    }
    QFont base = font;
    // Sizes are scaled in points later on, so a font given in pixels is converted, 16 pixels to 12
    // points, and one with neither gets 11.
    if (base.pointSizeF() <= 0) base.setPointSizeF(base.pixelSize() > 0 ? base.pixelSize() * 0.75 : 11);
    // Display formulas are set 15 percent larger, 12 points becoming 13.8; script sizes follow
    // because they derive from this font.
    if (display) base.setPointSizeF(base.pointSizeF() * 1.15);
    try {
        Typesetter typesetter(formula, base);
        // A failure drops everything laid out so far, so the caller gets a complete formula or
        // none.
        return typesetter.run(display);
    } catch (const TexError& failure) {
        if (error) *error = failure.message;
        return std::nullopt;
    }
}
