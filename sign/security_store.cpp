#include "security_store.h"

#include "incremental_update.h"
#include "pdf_open.h"

#include <qpdf/Buffer.hh>

#include <QCryptographicHash>

#include <map>

namespace chopmark::sign {
namespace {

// The store's list under key, made the document's own, and a map from each
// item's bytes to its stream, so that nothing goes in twice.
class StoreList {
public:
    StoreList(QPDF& pdf, QPDFObjectHandle dss, const char* key)
        : pdf_(pdf)
    {
        list_ = dss.getKey(key);
        if (!list_.isArray()) {
            list_ = QPDFObjectHandle::newArray();
            dss.replaceKey(key, list_);
        }
        for (QPDFObjectHandle item : list_.aitems()) {
            if (!item.isStream())
                continue;
            const std::shared_ptr<Buffer> data = item.getStreamData(qpdf_dl_generalized);
            known_.emplace(
                QByteArray(reinterpret_cast<const char*>(data->getBuffer()), static_cast<qsizetype>(data->getSize())),
                item);
        }
    }

    // The stream holding bytes, added when the store lacks it.
    QPDFObjectHandle add(const QByteArray& bytes)
    {
        const auto found = known_.find(bytes);
        if (found != known_.end())
            return found->second;
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf_, bytes.toStdString());
        list_.appendItem(stream);
        known_.emplace(bytes, stream);
        return stream;
    }

    [[nodiscard]] QPDFObjectHandle list() const { return list_; }

private:
    QPDF& pdf_;
    QPDFObjectHandle list_;
    std::map<QByteArray, QPDFObjectHandle> known_;
};

} // namespace

StoreResult addValidationData(const QByteArray& pdf, const ValidationData& data, const QByteArray& password)
{
    pdf::OpenedPdf opened = pdf::openPdf(pdf, password);
    if (!opened.pdf)
        return { {}, opened.error };
    QPDF& document = *opened.pdf;
    try {
        pdf::IncrementalUpdate update(document, pdf);
        QPDFObjectHandle root = document.getRoot();
        QPDFObjectHandle dss = root.getKey("/DSS");
        if (!dss.isDictionary()) {
            dss = document.makeIndirectObject(QPDFObjectHandle::newDictionary());
            root.replaceKey("/DSS", dss);
            update.changed(root);
        } else if (dss.isIndirect()) {
            update.changed(dss);
        } else {
            update.changed(root);
        }
        // Arrays of the store that are objects of their own change too.
        for (const char* key : { "/Certs", "/CRLs", "/OCSPs", "/VRI" })
            if (dss.getKey(key).isIndirect())
                update.changed(dss.getKey(key));

        StoreList certificates(document, dss, "/Certs");
        StoreList crls(document, dss, "/CRLs");
        StoreList ocsps(document, dss, "/OCSPs");
        QPDFObjectHandle entry = QPDFObjectHandle::newDictionary();
        const auto fill = [&](StoreList& list, const std::vector<QByteArray>& items, const char* key) {
            if (items.empty())
                return;
            QPDFObjectHandle own = QPDFObjectHandle::newArray();
            for (const QByteArray& item : items)
                own.appendItem(list.add(item));
            entry.replaceKey(key, own);
        };
        fill(certificates, data.certificates, "/Cert");
        fill(crls, data.crls, "/CRL");
        fill(ocsps, data.ocspResponses, "/OCSP");
        for (const char* key : { "/Certs", "/CRLs", "/OCSPs" })
            if (dss.getKey(key).isArray() && dss.getKey(key).getArrayNItems() == 0)
                dss.removeKey(key);

        QPDFObjectHandle vri = dss.getKey("/VRI");
        if (!vri.isDictionary()) {
            vri = QPDFObjectHandle::newDictionary();
            dss.replaceKey("/VRI", vri);
        }
        const QByteArray key
            = QCryptographicHash::hash(data.signatureContents, QCryptographicHash::Sha1).toHex().toUpper();
        std::string name = "/";
        name += key.toStdString();
        vri.replaceKey(name, entry);

        pdf::IncrementalUpdate::Result written = update.write();
        if (written.bytes.isEmpty())
            return { {}, written.error };
        return { std::move(written.bytes), {} };
    } catch (const std::exception&) {
        return { {}, QStringLiteral("PDF 文件已损坏，无法写入验证数据") };
    }
}

} // namespace chopmark::sign
