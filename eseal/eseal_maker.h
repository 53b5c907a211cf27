#pragma once

#include "seal_design.h"
#include "signing_key.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace chopmark::eseal {

struct EsealRequest {
    design::SealDesign design;
    QByteArray ownerCertificate; // DER: who may sign with the seal
    QString esId; // the seal's code; a fresh random one when empty
    std::optional<QDateTime> validFrom; // now when not given
    std::optional<QDateTime> validUntil; // the owner certificate's end when not given
    QDateTime now; // UTC: the seal's creation time
};

struct MadeEseal {
    QByteArray der; // the SESeal, version 4
    QString error; // one Chinese line
    [[nodiscard]] bool ok() const { return error.isEmpty(); }
};

// The standard electronic seal of a design: its picture the design cut to
// its outline on see-through paper at kPictureDpi, declared exactly the
// seal's outer measures in whole millimetres; its name the design's main
// text and the text under the centre; a unit seal, or a personal one for
// the 私章 and 姓名章; the owner's certificate its only owner; signed by
// the maker's SM2 key. Refused: a maker key or an owner certificate that
// is not SM2, a design whose measures are not whole millimetres (the seal
// would not be drawn at its true size), a period that ends before it
// starts or an esId that is not printable ASCII.
[[nodiscard]] MadeEseal makeEseal(const EsealRequest& request, sign::SigningKey& maker);

// The name an electronic seal of the design carries.
[[nodiscard]] QString esealName(const design::SealDesign& design);

} // namespace chopmark::eseal
