/*
 * Writes the placed glyphs as tab-separated text, converting each character from code page 936 to
 * UTF-8; an empty list gives the header line alone.
 */
#include "layout_table.h"

#include "cp936.h"

namespace chopmark::cli {

std::string layoutTable(const std::vector<TSealGlyph>& glyphs)
{
    std::string table = "序号\tX\tY\t角度\t字\n";
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const TSealGlyph& g = glyphs[i];
        table += std::to_string(i + 1) + '\t' + std::to_string(g.X) + '\t' + std::to_string(g.Y) + '\t'
            + std::to_string(g.Angle) + '\t' + cp936ToUtf8(g.Text) + '\n';
    }
    return table;
}

}  // namespace chopmark::cli
