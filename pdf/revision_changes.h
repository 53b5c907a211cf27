#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace chopmark::pdf {

// What the revisions after a signed one changed, by the kinds that a
// signature's permissions speak of.
struct RevisionChanges {
    bool signatures = false; // signature fields added or signed
    bool formFields = false; // other form fields added or filled
    bool annotations = false; // annotations (a stamp among them) added, changed or removed
    bool securityStore = false; // the Document Security Store (validation data)
    QStringList disallowed; // changes no permission allows (page content, pages, ...), in Chinese
    QString error; // the signed revision does not open, in Chinese

    [[nodiscard]] bool any() const
    {
        return signatures || formFields || annotations || securityStore || !disallowed.isEmpty();
    }
    // Allowed under a certification's DocMDP permission (none: an approval
    // signature only, which allows all but the disallowed).
    [[nodiscard]] bool allowedUnder(std::optional<int> certification) const;
    // The changes in a few Chinese words ("签名、注释"), or "无".
    [[nodiscard]] QString summary() const;
};

// Compares the document as it was after its first revisionLength bytes
// with the whole of it.
[[nodiscard]] RevisionChanges changesAfter(const QByteArray& whole, long long revisionLength);

} // namespace chopmark::pdf
