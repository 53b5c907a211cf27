#!/usr/bin/env python3
"""Stamping documents, against qpdf rewriting the same documents, timed in
turns in one run and reported as ratios of the medians of wall time:

- a seal on every page of a 300-page document, and the cross-page seal over
  all of it (each a rewrite, as qpdf's: goal 1.3 at most);
- stamping and signing that document once it is signed (an appended
  revision writes only what changed: goal 1.0 at most).

    bench/document_ratios.py CHOPMARK_RENDER [RUNS]

The document and a test certificate are made in a temporary folder.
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
        theirs = [qpdf, "signed.pdf", "rewritten.pdf"]
        cases = [
            ("a seal on each of the 300 pages", 1.3,
             [program, "张三李四", "--stamp", "doc.pdf", "--page", "all", "--at", "150,230", "-o", "each.pdf"],
             [qpdf, "doc.pdf", "rewritten.pdf"]),
            ("the cross-page seal over the 300 pages", 1.3,
             [program, "--preset", "contract", "北京青梧科技有限公司", "--stamp", "doc.pdf", "--straddle", "-o",
              "straddled.pdf"],
             [qpdf, "doc.pdf", "rewritten.pdf"]),
            ("stamping and signing the signed document", 1.0,
             [program, "--preset", "contract", "北京青梧科技有限公司", "--stamp", "signed.pdf", "--page", "last",
              "--at", "150,230", *sign, "-o", "second.pdf"],
             theirs),
        ]
        results = []
        for name, goal, ours, reference in cases:
            timed(ours, folder)
            timed(reference, folder)
            our_times, their_times = [], []
            for _ in range(runs):
                our_times.append(timed(ours, folder))
                their_times.append(timed(reference, folder))
            results.append((name, goal, statistics.median(our_times), statistics.median(their_times)))
    print(f"{PAGES}-page document, {runs} runs each, in turns with qpdf rewriting the same input")
    for name, goal, ours_median, theirs_median in results:
        print(f"{name}: {ours_median * 1000:.1f} ms against qpdf's {theirs_median * 1000:.1f} ms, "
              f"ratio {ours_median / theirs_median:.2f} (goal <= {goal})")


if __name__ == "__main__":
    main()
