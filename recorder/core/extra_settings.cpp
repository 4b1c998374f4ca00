/*
 * Keeps settings as a list of lines that can be looked up, changed and written back. load stores
 * each line's full text beside the key and value parsed from it; value reads the parsed part, and
 * save writes only the full texts. That is why set renews all three together: a lookup sees the
 * change at once and a later save carries it to disk.
 */
#include "recorder/core/extra_settings.h"

#include "platform/text/text_file.h"

#include <fstream>
#include <sstream>

namespace olvo::recorder {

std::error_code ExtraSettings::load(const std::filesystem::path& path) {
    lines_.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    if (!std::filesystem::is_regular_file(path, ec)) return std::make_error_code(std::errc::invalid_argument);
    std::ifstream in(path, std::ios::binary);
    if (!in) return {errno, std::generic_category()};
    std::stringstream text;
    text << in.rdbuf();
    for (const std::string& raw : olvo::text::splitLines(text.str())) {
        Line line{QString::fromUtf8(raw), {}, {}};
        // Parsing stops at the first "#", even inside a value: "a = 1 # x" gives key "a" and value
        // "1", while the text keeps the whole line.
        const QString content = line.text.section(QChar('#'), 0, 0);
        const qsizetype equals = content.indexOf(QChar('='));
        if (equals > 0) {
            line.key = content.left(equals).trimmed();
            line.value = content.mid(equals + 1).trimmed();
        }
        lines_.push_back(std::move(line));
    }
    return {};
}

std::error_code ExtraSettings::save(const std::filesystem::path& path) const {
    std::string bytes;
    for (const Line& line : lines_) bytes += line.text.toStdString() + "\n";
    return olvo::text::replaceFileBytes(path, bytes);
}

std::optional<QString> ExtraSettings::value(const QString& key) const {
    std::optional<QString> found;
    for (const Line& line : lines_)
        if (line.key == key) found = line.value;  // the last one counts
    return found;
}

void ExtraSettings::set(const QString& key, const QString& value) {
    const QString text = key + QStringLiteral(" = ") + value;
    for (Line& line : lines_)
        if (line.key == key) {
            line = {text, key, value};
            return;
        }
    lines_.push_back({text, key, value});
}

}  // namespace olvo::recorder
