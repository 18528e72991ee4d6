// Turns the localisation catalogue (one row per key, a column per locale) into
// typed accessors of AppLocalizations, so that a misspelt key does not compile.
//
// Input: tab-separated files (one per area of the program), each with a first non-comment line is
// "key<TAB>en<TAB>zh<TAB>och". Lines starting with '#' and blank lines are ignored. In texts, "\n" and "\t" stand for a
// line break and a tab; "{name}" is a placeholder that becomes a QString parameter of the accessor (in order of first
// appearance in the English text).
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Row {
    std::string key;
    std::string texts[3];
    std::vector<std::string> params;
    int line = 0;
};

std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == '\t') {
            out.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

std::string cppLiteral(const std::string& text)
{
    // The catalogue's own escapes (\n, \t) pass straight into the C++ literal.
    std::string out = "u8\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 't' || text[i + 1] == '\\')) {
            out += c;
            out += text[++i];
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string> placeholders(const std::string& text)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '{') continue;
        const size_t end = text.find('}', i);
        if (end == std::string::npos) break;
        const std::string name = text.substr(i + 1, end - i - 1);
        bool ident = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
        for (char c : name)
            ident = ident && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
        if (ident && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        i = end;
    }
    return names;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: l10n_gen out.inc out.cpp catalogue.tsv...\n";
        return 2;
    }
    std::vector<Row> rows;
    std::set<std::string> seen;
    for (int file = 3; file < argc; ++file) {
        const char* path = argv[file];
        std::ifstream in(path);
        if (!in) {
            std::cerr << path << ": cannot open\n";
            return 1;
        }
        std::string line;
        int lineNo = 0;
        bool header = false;
        while (std::getline(in, line)) {
            ++lineNo;
            if (line.empty() || line[0] == '#' || line == "\r") continue;
            const auto cols = splitTabs(line);
            if (!header) {
                if (cols.size() != 4 || cols[0] != "key" || cols[1] != "en" || cols[2] != "zh" || cols[3] != "och") {
                    std::cerr << path << ":" << lineNo << ": header must be key, en, zh, och\n";
                    return 1;
                }
                header = true;
                continue;
            }
            if (cols.size() != 4) {
                std::cerr << path << ":" << lineNo << ": expected 4 columns, found " << cols.size() << "\n";
                return 1;
            }
            Row row;
            row.key = cols[0];
            row.line = lineNo;
            for (int i = 0; i < 3; ++i)
                row.texts[i] = cols[i + 1];
            if (row.key.empty() || !std::isalpha(static_cast<unsigned char>(row.key[0]))) {
                std::cerr << path << ":" << lineNo << ": bad key\n";
                return 1;
            }
            if (!seen.insert(row.key).second) {
                std::cerr << path << ":" << lineNo << ": duplicate key " << row.key << "\n";
                return 1;
            }
            row.params = placeholders(row.texts[0]);
            rows.push_back(std::move(row));
        }
    }

    std::ostringstream inc;
    inc << "// Generated from the localisation catalogue. Do not edit.\n";
    for (const auto& row : rows) {
        inc << "QString " << row.key << "(";
        for (size_t i = 0; i < row.params.size(); ++i)
            inc << (i ? ", " : "") << "const QString& " << row.params[i];
        inc << ") const;\n";
    }

    std::ostringstream cpp;
    cpp << "// Generated from the localisation catalogue. Do not edit.\n"
        << "#include \"base/app_localizations.h\"\n\n"
        << "namespace {\n"
        << "const AppLocalizations::CatalogueRow kRows[] = {\n";
    for (const auto& row : rows) {
        cpp << "    {\"" << row.key << "\", {" << cppLiteral(row.texts[0]) << ", " << cppLiteral(row.texts[1]) << ", "
            << cppLiteral(row.texts[2]) << "}},\n";
    }
    cpp << "};\n}\n\n"
        << "std::span<const AppLocalizations::CatalogueRow> AppLocalizations::catalogue()\n"
        << "{\n    return kRows;\n}\n\n";
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        cpp << "QString AppLocalizations::" << row.key << "(";
        for (size_t i = 0; i < row.params.size(); ++i)
            cpp << (i ? ", " : "") << "const QString& " << row.params[i];
        cpp << ") const\n{\n";
        if (row.params.empty()) {
            cpp << "    return textAt(" << r << ");\n";
        } else {
            cpp << "    return fill(textAt(" << r << "), {";
            for (size_t i = 0; i < row.params.size(); ++i)
                cpp << (i ? ", " : "") << "{u\"" << row.params[i] << "\", " << row.params[i] << "}";
            cpp << "});\n";
        }
        cpp << "}\n\n";
    }

    std::ofstream(argv[1]) << inc.str();
    std::ofstream(argv[2]) << cpp.str();
    return 0;
}
