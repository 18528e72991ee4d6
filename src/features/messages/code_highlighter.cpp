/*
 * Turns source text into a list of coloured runs with one hand-written scanner that is steered by
 * a per-language table. CodeHighlighter::highlight() resolves the language name through aliases(),
 * grammarFor() builds the matching Grammar on first use and keeps it in a static cache, and a
 * temporary Scanner walks the text from left to right. The scanner's methods share the position
 * `i`, and emit() both records a token and moves that position. XML and HTML take a separate loop,
 * runMarkup(), while CSS has its own branch inside run().
 */
#include "features/messages/code_highlighter.h"

#include <QHash>
#include <QSet>

namespace {

// The data that steers Scanner. A default-built one has empty lists and false flags, under which
// run() marks nothing but numbers, so makeGrammar() sets just what a language needs. Word lookups
// are case-sensitive, and a word found in several sets gets the class of the first match in the
// order keywords, literals, types, builtIns.
struct Grammar {
    QStringList lineComments;
    QList<QPair<QString, QString>> blockComments;
    // The character that opens a string also closes it; see stringEnd().
    QString quotes;            // characters that open a string
    bool tripleQuotes = false; // """ and ''' strings
    bool hashPreprocessor = false;
    bool atMeta = false; // @Decorators
    bool dollarVariables = false;
    bool keysAsAttr = false; // "key": / key: -> attr
    // When set, run() hands over to runMarkup() and the other fields are not read.
    bool markup = false;     // XML and HTML
    // When set, words are classed by brace depth, so the word sets go unread; comments, quotes and
    // numbers still apply.
    bool stylesheet = false; // CSS
    QSet<QString> keywords;
    QSet<QString> literals;
    QSet<QString> builtIns;
    QSet<QString> types;
    // Works for words that are in `keywords` too, because run() looks here after a keyword match.
    QSet<QString> titleAfter; // the next word is a title
};

// Splits a space-separated list into a set. The lists are written as adjacent string literals that
// the compiler joins, so each piece but the last must end with a space: without it `dynamic_cast`
// and `else` would fuse into one useless word.
QSet<QString> words(const char* list)
{
    QSet<QString> set;
    for (const QString& word : QString::fromLatin1(list).split(u' ', Qt::SkipEmptyParts))
        set.insert(word);
    return set;
}

// Maps accepted names to the canonical names that makeGrammar() tests for. Keys must be lower
// case, since callers lower the name before the lookup, and a canonical name needs an entry for
// itself to be accepted. A new canonical name also needs a branch in makeGrammar(), or its code
// would get nothing but number tokens.
const QHash<QString, QString>& aliases()
{
    static const QHash<QString, QString> map = {
        {"c", "cpp"},
        {"h", "cpp"},
        {"cc", "cpp"},
        {"cxx", "cpp"},
        {"hpp", "cpp"},
        {"c++", "cpp"},
        {"cpp", "cpp"},
        {"py", "python"},
        {"python", "python"},
        {"python3", "python"},
        {"js", "javascript"},
        {"jsx", "javascript"},
        {"mjs", "javascript"},
        {"javascript", "javascript"},
        {"ts", "typescript"},
        {"tsx", "typescript"},
        {"typescript", "typescript"},
        {"java", "java"},
        {"kt", "kotlin"},
        {"kotlin", "kotlin"},
        {"rs", "rust"},
        {"rust", "rust"},
        {"go", "go"},
        {"golang", "go"},
        {"dart", "dart"},
        {"json", "json"},
        {"sh", "bash"},
        {"bash", "bash"},
        {"shell", "bash"},
        {"zsh", "bash"},
        {"console", "bash"},
        {"sql", "sql"},
        {"xml", "xml"},
        {"html", "xml"},
        {"htm", "xml"},
        {"svg", "xml"},
        {"css", "css"},
        {"yaml", "yaml"},
        {"yml", "yaml"},
        {"cs", "csharp"},
        {"csharp", "csharp"},
        {"c#", "csharp"},
    };
    return map;
}

// Expects a canonical name from aliases(), not an alias: `py` would match no branch and come back
// as a default Grammar.
Grammar makeGrammar(const QString& name)
{
    Grammar g;
    const QStringList slashes = {QStringLiteral("//")};
    const QList<QPair<QString, QString>> cBlock = {{QStringLiteral("/*"), QStringLiteral("*/")}};
    if (name == QLatin1String("cpp")) {
        g.lineComments = slashes;
        g.blockComments = cBlock;
        g.quotes = QStringLiteral("\"'");
        g.hashPreprocessor = true;
        g.keywords = words("alignas alignof asm auto break case catch class const consteval constexpr constinit "
                           "const_cast continue co_await co_return co_yield decltype default delete do dynamic_cast "
                           "else enum explicit export extern for friend goto if inline mutable namespace new "
                           "noexcept operator override private protected public register reinterpret_cast return "
                           "sizeof static static_assert static_cast struct switch template this thread_local throw "
                           "try typedef typeid typename union using virtual volatile while final concept requires");
        g.types = words("bool char char8_t char16_t char32_t double float int long short signed unsigned void "
                        "wchar_t size_t int8_t int16_t int32_t int64_t uint8_t uint16_t uint32_t uint64_t");
        g.literals = words("true false nullptr NULL");
        g.builtIns = words("std string vector map set unique_ptr shared_ptr make_unique make_shared optional "
                           "printf cout cerr endl move forward");
        g.titleAfter = words("class struct enum namespace union");
    } else if (name == QLatin1String("python")) {
        g.lineComments = {QStringLiteral("#")};
        g.quotes = QStringLiteral("\"'");
        g.tripleQuotes = true;
        g.atMeta = true;
        g.keywords = words("and as assert async await break class continue def del elif else except finally for "
                           "from global if import in is lambda nonlocal not or pass raise return try while with yield "
                           "match case");
        g.literals = words("True False None");
        g.builtIns = words("print len range int str float list dict set tuple bool open isinstance enumerate zip "
                           "map filter sorted sum min max abs type super object self");
        g.titleAfter = words("def class");
    } else if (name == QLatin1String("javascript") || name == QLatin1String("typescript")) {
        g.lineComments = slashes;
        g.blockComments = cBlock;
        // The backtick is the one quote that stringEnd() lets run over line ends, as template
        // literals do.
        g.quotes = QStringLiteral("\"'`");
        g.atMeta = name == QLatin1String("typescript");
        g.keywords = words("as async await break case catch class const continue debugger default delete do else "
                           "export extends finally for from function get if import in instanceof let new of return "
                           "set static super switch this throw try typeof var void while with yield");
        if (name == QLatin1String("typescript"))
            g.keywords += words("interface type enum implements declare namespace abstract private public "
                                "protected readonly keyof");
        g.literals = words("true false null undefined NaN Infinity");
        g.builtIns = words("console window document Math JSON Object Array String Number Boolean Promise Map Set "
                           "Date Error RegExp Symbol parseInt parseFloat require module exports");
        g.types = name == QLatin1String("typescript") ? words("string number boolean any unknown never void")
                                                      : QSet<QString>{};
        // Shared by both languages, but `interface`, `type` and `enum` are keywords just for
        // TypeScript, so they announce a title there and not in JavaScript.
        g.titleAfter = words("function class interface type enum");
    } else if (name == QLatin1String("java") || name == QLatin1String("kotlin") || name == QLatin1String("csharp") ||
               name == QLatin1String("dart")) {
        g.lineComments = slashes;
        g.blockComments = cBlock;
        g.quotes = name == QLatin1String("dart") ? QStringLiteral("\"'") : QStringLiteral("\"'");
        g.tripleQuotes = name == QLatin1String("dart") || name == QLatin1String("kotlin");
        g.atMeta = name != QLatin1String("csharp");
        g.keywords = words("abstract break case catch class continue default do else enum extends final finally "
                           "for if implements import interface new private protected public return static super "
                           "switch this throw throws try while");
        if (name == QLatin1String("java"))
            g.keywords += words("package synchronized transient volatile native instanceof assert var record");
        if (name == QLatin1String("kotlin"))
            g.keywords += words("fun val var when object companion data sealed open override package is in "
                                "internal lateinit suspend typealias as by init");
        if (name == QLatin1String("csharp"))
            g.keywords += words("namespace using var async await override virtual readonly struct sealed "
                                "internal is as out ref params get set foreach in lock event delegate");
        if (name == QLatin1String("dart"))
            g.keywords += words("async await var const late required factory get set library part of mixin "
                                "with on typedef external covariant dynamic is as in yield sync operator show "
                                "hide deferred export rethrow assert");
        g.types = words("int long short byte char boolean bool double float void String string Object object "
                        "Future Stream List Map Set num dynamic Unit Int Long Boolean Double Float Any decimal");
        g.literals = words("true false null");
        g.builtIns = words("print println System Console Math super this");
        // One list for four languages. A word counts where it is also a keyword: `fun` announces a
        // title in Kotlin and is an ordinary word in Java.
        g.titleAfter = words("class interface enum fun record struct mixin extension");
    } else if (name == QLatin1String("rust")) {
        g.lineComments = slashes;
        g.blockComments = cBlock;
        // The apostrophe is left out because a lifetime such as `'a` has no closing one and would
        // colour the rest of its line as a string.
        g.quotes = QStringLiteral("\"");
        g.keywords = words("as async await break const continue crate dyn else enum extern fn for if impl in let "
                           "loop match mod move mut pub ref return self Self static struct super trait type unsafe "
                           "use where while");
        g.types = words("i8 i16 i32 i64 i128 isize u8 u16 u32 u64 u128 usize f32 f64 bool char str String Vec "
                        "Option Result Box");
        g.literals = words("true false None Some Ok Err");
        // These entries include the `!`; run() extends a word by that character when the longer
        // form is listed here.
        g.builtIns = words("println! print! format! vec! panic! assert! assert_eq!");
        g.titleAfter = words("fn struct enum trait mod");
    } else if (name == QLatin1String("go")) {
        g.lineComments = slashes;
        g.blockComments = cBlock;
        g.quotes = QStringLiteral("\"'`");
        g.keywords = words("break case chan const continue default defer else fallthrough for func go goto if "
                           "import interface map package range return select struct switch type var");
        g.types = words("bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune "
                        "string uint uint8 uint16 uint32 uint64 uintptr");
        g.literals = words("true false nil iota");
        g.builtIns = words("append cap close copy delete len make new panic print println recover fmt");
        g.titleAfter = words("func type");
    } else if (name == QLatin1String("json")) {
        g.quotes = QStringLiteral("\"");
        // Makes the key in `"name": "x"` an attr token and leaves the value a string.
        g.keysAsAttr = true;
        g.literals = words("true false null");
    } else if (name == QLatin1String("bash")) {
        g.lineComments = {QStringLiteral("#")};
        g.quotes = QStringLiteral("\"'");
        g.dollarVariables = true;
        g.keywords = words("if then else elif fi for while until do done case esac in function return select "
                           "break continue local export readonly declare");
        g.builtIns = words("echo cd pwd ls cat grep sed awk printf read test exit set unset source alias eval "
                           "exec shift trap mkdir rm cp mv chmod sudo apt git");
        g.literals = words("true false");
    } else if (name == QLatin1String("sql")) {
        g.lineComments = {QStringLiteral("--")};
        g.blockComments = cBlock;
        g.quotes = QStringLiteral("'\"");
        // Both cases are listed because the lookup is case-sensitive; a mixed form such as
        // `Select` stays unmarked.
        g.keywords = words("select from where and or not insert into values update set delete create table index "
                           "view drop alter add primary key foreign references join left right inner outer on as "
                           "group by order having limit offset distinct union all exists in is like between case "
                           "when then else end begin commit rollback transaction if default unique check "
                           "SELECT FROM WHERE AND OR NOT INSERT INTO VALUES UPDATE SET DELETE CREATE TABLE INDEX "
                           "VIEW DROP ALTER ADD PRIMARY KEY FOREIGN REFERENCES JOIN LEFT RIGHT INNER OUTER ON AS "
                           "GROUP BY ORDER HAVING LIMIT OFFSET DISTINCT UNION ALL EXISTS IN IS LIKE BETWEEN CASE "
                           "WHEN THEN ELSE END BEGIN COMMIT ROLLBACK TRANSACTION IF DEFAULT UNIQUE CHECK");
        g.types = words("int integer text varchar char real float double boolean date timestamp blob "
                        "INT INTEGER TEXT VARCHAR CHAR REAL FLOAT DOUBLE BOOLEAN DATE TIMESTAMP BLOB");
        g.literals = words("null true false NULL TRUE FALSE");
        g.builtIns = words("count sum avg min max coalesce COUNT SUM AVG MIN MAX COALESCE");
    } else if (name == QLatin1String("yaml")) {
        g.lineComments = {QStringLiteral("#")};
        g.quotes = QStringLiteral("\"'");
        g.keysAsAttr = true;
        g.literals = words("true false null yes no on off True False Null");
    } else if (name == QLatin1String("xml")) {
        g.markup = true;
    } else if (name == QLatin1String("css")) {
        g.blockComments = cBlock;
        g.quotes = QStringLiteral("\"'");
        g.stylesheet = true;
    }
    return g;
}

// Trims and lowers the name, so ` PY ` finds `python`, and returns null when there is no alias for
// it. The cache is keyed by canonical name, which lets `js` and `jsx` share one entry. The pointer
// leads into the hash, and a later insertion may move the entries, so use it before asking for
// another grammar.
const Grammar* grammarFor(const QString& language)
{
    static QHash<QString, Grammar> cache;
    const QString name = aliases().value(language.trimmed().toLower());
    if (name.isEmpty()) return nullptr;
    auto it = cache.find(name);
    if (it == cache.end()) it = cache.insert(name, makeGrammar(name));
    return &it.value();
}

bool isWordStart(QChar c)
{
    return c.isLetter() || c == u'_';
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Holds the state of one pass over one text. Both constructor arguments are kept by reference and
// must outlive the scanner.
class Scanner
{
public:
    Scanner(const QString& code, const Grammar& grammar) : s(code), g(grammar) {}

    // Tries the rules in a fixed order at each position, and the first that fits consumes its
    // text. For `int x = 10;` in C++ it yields a type token at 0 with length 3 and a number token
    // at 8 with length 2; `x` and the punctuation get none.
    QList<CodeToken> run()
    {
        if (g.markup) {
            runMarkup();
            return tokens;
        }
        bool pendingTitle = false;
        bool lineStart = true;
        int braceDepth = 0;
        while (i < s.size()) {
            const QChar c = s[i];
            if (c == u'\n') {
                lineStart = true;
                ++i;
                continue;
            }
            if (c.isSpace()) {
                ++i;
                continue;
            }
            // Spaces do not clear lineStart, so an indented `#include` still counts as the first
            // thing on its line.
            const bool atLineStart = lineStart;
            lineStart = false;
            // Comments go first, so a quote or keyword inside one is not looked at.
            if (tryComment()) continue;
            if (g.hashPreprocessor && atLineStart && c == u'#') {
                // The whole line becomes one token, including a comment at its end.
                emit(i, lineEnd(i), QStringLiteral("meta"));
                continue;
            }
            // Must come before the single-quote rule, which would read `"""` as an empty string
            // followed by a new opening quote. Without a closing triple the string runs to the end
            // of the text.
            if (g.tripleQuotes && (s.mid(i, 3) == QLatin1String("\"\"\"") || s.mid(i, 3) == QLatin1String("'''"))) {
                const int close = s.indexOf(s.mid(i, 3), i + 3);
                emit(i, close < 0 ? s.size() : close + 3, QStringLiteral("string"));
                continue;
            }
            if (g.quotes.contains(c)) {
                const int end = stringEnd(i);
                emit(i, end, g.keysAsAttr && followedByColon(end) ? QStringLiteral("attr") : QStringLiteral("string"));
                continue;
            }
            if (g.atMeta && c == u'@' && i + 1 < s.size() && isWordStart(s[i + 1])) {
                int end = i + 1;
                // Dots are taken along, so `@app.route("/")` gives the token `@app.route` and the
                // parenthesis ends it.
                while (end < s.size() && (isWordChar(s[end]) || s[end] == u'.'))
                    ++end;
                emit(i, end, QStringLiteral("meta"));
                continue;
            }
            if (g.dollarVariables && c == u'$' && i + 1 < s.size()) {
                int end = i + 1;
                if (s[end] == u'{') {
                    const int close = s.indexOf(u'}', end);
                    end = close < 0 ? s.size() : close + 1;
                } else {
                    // A special character counts just in the first place after the dollar: `$?` is
                    // a variable of two characters, while `$name#` ends before the `#`.
                    while (end < s.size() &&
                           (isWordChar(s[end]) || (end == i + 1 && QStringLiteral("?#@*!").contains(s[end]))))
                        ++end;
                }
                // A lone dollar, as in `$(cmd)`, leaves `end` where it began and falls through to
                // the later rules.
                if (end > i + 1) {
                    emit(i, end, QStringLiteral("variable"));
                    continue;
                }
            }
            // Digits inside a name such as `x1` do not get here, because the word rules consume
            // the name as a whole. The second test admits `.5`.
            if (c.isDigit() || (c == u'.' && i + 1 < s.size() && s[i + 1].isDigit())) {
                emit(i, numberEnd(i), QStringLiteral("number"));
                continue;
            }
            if (g.stylesheet) {
                // Depth 0 means selector position and a greater depth means declarations. In `a {
                // color: red }` the `a` becomes selector-tag, `color` becomes attribute and `red`
                // stays unmarked. The lower bound of 0 keeps a stray `}` from upsetting the rules
                // after it.
                if (c == u'{') ++braceDepth;
                if (c == u'}') braceDepth = qMax(0, braceDepth - 1);
                // The depth test keeps a colour such as `#fff` inside a block from being taken for
                // an id.
                if ((c == u'.' || c == u'#') && braceDepth == 0 && i + 1 < s.size() && isWordStart(s[i + 1])) {
                    int end = i + 1;
                    while (end < s.size() && (isWordChar(s[end]) || s[end] == u'-'))
                        ++end;
                    emit(i, end, c == u'.' ? QStringLiteral("selector-class") : QStringLiteral("selector-id"));
                    continue;
                }
                if (isWordStart(c)) {
                    int end = i;
                    while (end < s.size() && (isWordChar(s[end]) || s[end] == u'-'))
                        ++end;
                    if (braceDepth == 0)
                        emit(i, end, QStringLiteral("selector-tag"));
                    else if (followedByColon(end))
                        emit(i, end, QStringLiteral("attribute"));
                    // A word that got no token has not moved `i`, so it is moved here; otherwise
                    // the loop would stay on the same word.
                    i = end;
                    continue;
                }
                ++i;
                continue;
            }
            if (isWordStart(c)) {
                int end = i;
                while (end < s.size() && isWordChar(s[end]))
                    ++end;
                if (end < s.size() && s[end] == u'!' && g.builtIns.contains(s.mid(i, end - i + 1))) ++end;
                const QString word = s.mid(i, end - i);
                // Tested before the word sets, so a name that happens to be listed as a type or
                // built-in is still marked as a title. Spaces and line ends between the announcing
                // keyword and the name leave the flag set.
                if (pendingTitle) {
                    emit(i, end, QStringLiteral("title"));
                    pendingTitle = false;
                } else if (g.keysAsAttr && followedByColon(end) && atLineStartIgnoringIndent(i)) {
                    emit(i, end, QStringLiteral("attr"));
                } else if (g.keywords.contains(word)) {
                    emit(i, end, QStringLiteral("keyword"));
                    pendingTitle = g.titleAfter.contains(word);
                } else if (g.literals.contains(word)) {
                    emit(i, end, QStringLiteral("literal"));
                } else if (g.types.contains(word)) {
                    emit(i, end, QStringLiteral("type"));
                } else if (g.builtIns.contains(word)) {
                    emit(i, end, QStringLiteral("built_in"));
                }
                i = end;
                continue;
            }
            // Punctuation cancels an expected title: in Go's `func (r T) Name()` the parenthesis
            // after `func` keeps `r` from being marked as one.
            pendingTitle = false;
            ++i;
        }
        return tokens;
    }

private:
    // Records the range from start up to but not including end, cut to the text length, and moves
    // `i` past it. An empty range records nothing yet still advances by one, so the loops that
    // call it cannot stall.
    void emit(int start, int end, const QString& cls)
    {
        end = qMin(end, int(s.size()));
        if (end > start) tokens.append(CodeToken{start, end - start, cls});
        i = qMax(end, start + 1);
    }

    int lineEnd(int from) const
    {
        const int nl = s.indexOf(u'\n', from);
        return nl < 0 ? s.size() : nl;
    }

    // Consumes a comment at `i` and reports whether there was one; on false, `i` is unchanged.
    bool tryComment()
    {
        for (const QString& open : g.lineComments) {
            if (s.mid(i, open.size()) == open) {
                emit(i, lineEnd(i), QStringLiteral("comment"));
                return true;
            }
        }
        for (const auto& [open, close] : g.blockComments) {
            if (s.mid(i, open.size()) == open) {
                const int at = s.indexOf(close, i + open.size());
                emit(i, at < 0 ? s.size() : at + close.size(), QStringLiteral("comment"));
                return true;
            }
        }
        return false;
    }

    // Returns the position after the closing quote. Without one it returns the line end, or the
    // text end for a backtick string, so a stray quote discolours no more than its line.
    int stringEnd(int from) const
    {
        const QChar quote = s[from];
        int j = from + 1;
        while (j < s.size()) {
            // Skips the escaped character too, so `\"` does not close the string. A backslash at
            // the very end pushes `j` past the text, which the loop test and the final return
            // cover.
            if (s[j] == u'\\') {
                j += 2;
                continue;
            }
            if (s[j] == quote) return j + 1;
            // The newline itself is left to run(), which needs it to set lineStart.
            if (s[j] == u'\n' && quote != u'`') return j;
            ++j;
        }
        return s.size();
    }

    int numberEnd(int from) const
    {
        int j = from;
        // Prefixed numbers are read apart because `e` is a digit in hexadecimal: `0x1e+2` ends
        // after `0x1e`, whereas the loop below would take the plus for an exponent sign.
        if (s.mid(j, 2).compare(QLatin1String("0x"), Qt::CaseInsensitive) == 0 ||
            s.mid(j, 2).compare(QLatin1String("0b"), Qt::CaseInsensitive) == 0) {
            j += 2;
            while (j < s.size() && (s[j].isLetterOrNumber() || s[j] == u'_'))
                ++j;
            return j;
        }
        while (j < s.size()) {
            const QChar c = s[j];
            if (c.isDigit() || c == u'_' || c == u'.') {
                // A dot belongs to the number when a digit follows: `1.5` is read whole, while
                // `1..5` stops after the `1`.
                if (c == u'.' && (j + 1 >= s.size() || !s[j + 1].isDigit())) break;
                ++j;
            } else if ((c == u'e' || c == u'E') && j + 1 < s.size() &&
                       (s[j + 1].isDigit() || s[j + 1] == u'-' || s[j + 1] == u'+')) {
                // Steps over the `e` and the sign or digit behind it, so `1e-5` does not end at
                // the minus.
                j += 2;
            } else if (c.isLetter()) {
                ++j; // suffixes such as 10u, 2.5f, 3L
            } else {
                break;
            }
        }
        return j;
    }

    bool followedByColon(int from) const
    {
        int j = from;
        while (j < s.size() && (s[j] == u' ' || s[j] == u'\t'))
            ++j;
        return j < s.size() && s[j] == u':';
    }

    // Looks back over blanks and dashes, so the key in the YAML list item `  - name: x` counts as
    // standing at the line start.
    bool atLineStartIgnoringIndent(int at) const
    {
        int j = at - 1;
        while (j >= 0 && (s[j] == u' ' || s[j] == u'\t' || s[j] == u'-'))
            --j;
        return j < 0 || s[j] == u'\n';
    }

    // Marks tags and leaves the text between them alone. For `<a href="x">` it records name at 1,
    // attr at 3 with length 4 and string at 8 with length 3; the brackets and the equals sign get
    // no token.
    void runMarkup()
    {
        while (i < s.size()) {
            // Must precede the `<!` rule, which would end a comment at the first `>` inside it.
            if (s.mid(i, 4) == QLatin1String("<!--")) {
                const int close = s.indexOf(QLatin1String("-->"), i + 4);
                emit(i, close < 0 ? s.size() : close + 3, QStringLiteral("comment"));
                continue;
            }
            if (s[i] == u'<' && i + 1 < s.size() && (s[i + 1] == u'?' || s[i + 1] == u'!')) {
                const int close = s.indexOf(u'>', i);
                emit(i, close < 0 ? s.size() : close + 1, QStringLiteral("meta"));
                continue;
            }
            // A `<` followed by something else, such as a space, is plain text.
            if (s[i] == u'<' && i + 1 < s.size() && (isWordStart(s[i + 1]) || s[i + 1] == u'/')) {
                int j = i + 1;
                if (s[j] == u'/') ++j;
                int end = j;
                while (end < s.size() && (isWordChar(s[end]) || s[end] == u'-' || s[end] == u':' || s[end] == u'.'))
                    ++end;
                tokens.append(CodeToken{j, end - j, QStringLiteral("name")});
                j = end;
                // Quoted values are consumed whole, so a `>` inside one does not end the tag.
                while (j < s.size() && s[j] != u'>') {
                    if (s[j] == u'"' || s[j] == u'\'') {
                        int close = s.indexOf(s[j], j + 1);
                        close = close < 0 ? s.size() : close + 1;
                        tokens.append(CodeToken{j, close - j, QStringLiteral("string")});
                        j = close;
                    } else if (isWordStart(s[j])) {
                        int e = j;
                        while (e < s.size() && (isWordChar(s[e]) || s[e] == u'-' || s[e] == u':'))
                            ++e;
                        tokens.append(CodeToken{j, e - j, QStringLiteral("attr")});
                        j = e;
                    } else {
                        ++j;
                    }
                }
                // Continues after the `>`. For an unclosed tag this lands one past the text end,
                // which ends the outer loop.
                i = j + 1;
                continue;
            }
            ++i;
        }
    }

    const QString& s;
    const Grammar& g;
    int i = 0;
    QList<CodeToken> tokens;
};

} // namespace

QString CodeHighlighter::defaultLanguage()
{
    return QStringLiteral("dart");
}

// An empty name gives false here, although highlight() accepts it and uses the default language.
bool CodeHighlighter::supportsLanguage(const QString& language)
{
    return aliases().contains(language.trimmed().toLower());
}

// Starts and lengths count QString's UTF-16 units, not visible characters. An empty list may mean
// too long a text, an unknown language or code with nothing to mark.
QList<CodeToken> CodeHighlighter::highlight(const QString& code, const QString& language)
{
    if (code.size() > kMaxHighlightLength) return {};
    const Grammar* grammar = grammarFor(language.trimmed().isEmpty() ? defaultLanguage() : language);
    if (!grammar) return {};
    return Scanner(code, *grammar).run();
}
