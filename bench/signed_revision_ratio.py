#!/usr/bin/env python3
"""Stamping and signing a document that is already signed, against qpdf
rewriting the same document: an appended revision writes only what changed,
so it should cost no more than the rewrite.

    bench/signed_revision_ratio.py CHOPMARK_RENDER [RUNS]

Makes a 300-page document and a test certificate in a temporary folder,
signs the document once, then times, in turns, `chopmark-render --stamp
signed.pdf ... --sign` (one seal on the last page, which is the new
signature's appearance) and `qpdf signed.pdf out.pdf`. Prints the medians
of wall time and the ratio.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PAGES = 300


def pdf_with_pages(count):
    """A plain PDF of count A4 pages of text, written by hand."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", None,
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
    kids = []
    for page in range(count):
        lines = b"".join(b"(Clause %d.%d of the contract, page %d.) Tj 0 -14 Td\n" % (page + 1, line, page + 1)
                         for line in range(45))
        content = b"BT /F1 11 Tf 60 780 Td\n" + lines + b"ET"
        objects.append(b"<< /Length %d >>\nstream\n%s\nendstream" % (len(content), content))
        content_number = len(objects)
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >>"
                       b" /Contents %d 0 R >>" % content_number)
        kids.append(b"%d 0 R" % len(objects))
    objects[1] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (count, b" ".join(kids))
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (number, body)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f\r\n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n\r\n" % offset for offset in offsets)
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def timed(args, cwd):
    start = time.perf_counter()
    run(args, cwd)
    return time.perf_counter() - start


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    qpdf = shutil.which("qpdf")
    if not qpdf:
        sys.exit("qpdf is not installed")
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "doc.pdf"), "wb") as f:
            f.write(pdf_with_pages(PAGES))
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "k.key", "-out", "k.crt",
             "-days", "30", "-subj", "/CN=Bench"], folder)
        run(["openssl", "pkcs12", "-export", "-inkey", "k.key", "-in", "k.crt", "-out", "k.p12",
             "-passout", "pass:bench"], folder)
        with open(os.path.join(folder, "pw"), "w") as f:
            f.write("bench\n")
        sign = ["--sign", "k.p12", "--sign-password-file", "pw"]
        run([program, "张三李四", "--stamp", "doc.pdf", "--page", "1", "--at", "100,100", *sign, "-o", "signed.pdf"],
            folder)
        ours = [program, "--preset", "contract", "北京青梧科技有限公司", "--stamp", "signed.pdf", "--page", "last",
                "--at", "150,230", *sign, "-o", "second.pdf"]
        theirs = [qpdf, "signed.pdf", "rewritten.pdf"]
        timed(ours, folder)
        timed(theirs, folder)
        our_times, their_times = [], []
        for _ in range(runs):
            our_times.append(timed(ours, folder))
            their_times.append(timed(theirs, folder))
        signed_size = os.path.getsize(os.path.join(folder, "signed.pdf"))
        second_size = os.path.getsize(os.path.join(folder, "second.pdf"))
    ours_median = statistics.median(our_times)
    theirs_median = statistics.median(their_times)
    print(f"{PAGES}-page signed document ({signed_size} bytes), {runs} runs each, in turns")
    print(f"chopmark-render --stamp ... --sign (appends {second_size - signed_size} bytes): "
          f"{ours_median * 1000:.1f} ms median")
    print(f"qpdf rewriting it: {theirs_median * 1000:.1f} ms median")
    print(f"ratio: {ours_median / theirs_median:.2f} (goal <= 1.0)")


if __name__ == "__main__":
    main()
