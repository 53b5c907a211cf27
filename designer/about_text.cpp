/*
 * Builds both texts from literals fixed at compile time; aboutText ends with lawfulUseNote's line,
 * so a change to that note shows in both.
 */
#include "about_text.h"

#ifndef CHOPMARK_VERSION
#error "CHOPMARK_VERSION must be defined by the build"
#endif

namespace chopmark::designer {

QString lawfulUseNote()
{
    return QStringLiteral("只制作和使用您有权使用的印章；伪造印章是犯罪行为（《中华人民共和国刑法》第二百八十条）。");
}

QString aboutText()
{
    return QStringLiteral("印章设计 chopmark-designer %1\n\n"
                          "设计各类印章，实际尺寸预览，保存、导出，盖章到 PDF 或 OFD 文档并签名、签章。\n\n")
               .arg(QStringLiteral(CHOPMARK_VERSION))
        + lawfulUseNote();
}

} // namespace chopmark::designer
