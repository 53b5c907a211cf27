/*
 * Supplies the fixed text of the memo, which the window joins with newlines when it first makes
 * the memo.
 */
#include "window_text.h"

namespace chopmark {

QStringList memoNotes()
{
    // The line breaks belong to the text: some entries stop in mid-sentence or even mid-word, as
    // "Boo" and "lean;" do, so joining or rewrapping entries changes what is shown. Leading spaces
    // are indentation and appear as typed.
    return {
        QStringLiteral("设计思想如下："),
        QStringLiteral("全局函数定义如下："),
        QStringLiteral("1.checkInput(aStr:string):Boo"),
        QStringLiteral("lean;"),
        QStringLiteral("//检查输入有效性"),
        QStringLiteral("如果字符数不为2-18个汉字提示中"),
        QStringLiteral("断，"),
        QStringLiteral("如果不是汉字提示中断。"),
        QStringLiteral("2.procedure TzTextOut("),
        QStringLiteral("ACanvas:TCanvas;Angle,x,y:"),
        QStringLiteral("Integer;AStr:string);"),
        QStringLiteral("//图章文字输出"),
        QStringLiteral("//输出指定位置，指定角度的文本"),
        QStringLiteral("“排入”按扭的过程 "),
        QStringLiteral("EdtInputClick;"),
        QStringLiteral("begin"),
        QStringLiteral("  if not checkInput then exit;"),
        QStringLiteral("计算字符个数;"),
        QStringLiteral("  for i:=0 to 字符个数-1 do"),
        QStringLiteral("  begin"),
        QStringLiteral("计算角度，计算字符位置；"),
        QStringLiteral("TzTextOut;//输出汉字"),
        QStringLiteral("  end;"),
    };
}

}  // namespace chopmark
