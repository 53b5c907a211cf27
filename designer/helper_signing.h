#pragma once

#include "pdf_stamp.h"
#include "seal_design.h"

#include <QByteArray>
#include <QString>

namespace chopmark::designer {

struct SigningChoice {
    QString certificateFile; // PKCS#12
    QByteArray certificatePassword; // handed over in an owner-only file, never on a command line
    QString reason;
    QString location;
};

struct HelperResult {
    QByteArray pdf; // stamped and signed; empty on a refusal
    QString error; // Chinese, when pdf is empty
};

// Stamps and signs through chopmark-render (beside this program, or on PATH):
// NSS opens one certificate database per process, so a window that signs
// more than once cannot sign in its own process. The design, the document
// and the passwords go to it through files in an owner-only temporary
// folder, removed before this returns; nothing goes through a shell.
[[nodiscard]] HelperResult stampAndSign(
    const design::SealDesign& design, const stamp::StampRequest& request, const SigningChoice& signing);

// The pages as chopmark-render's --page reads them: "1,3-5", "2-last".
[[nodiscard]] QString pageListText(const stamp::PageList& list);

} // namespace chopmark::designer
