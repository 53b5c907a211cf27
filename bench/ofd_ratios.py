#!/usr/bin/env python3
"""Signing an OFD document with an electronic seal, against unzipping and
rezipping the same package (the least any rewrite of it costs), timed in
turns in one run and reported as the ratio of the medians of wall time
(goal 1.5 at most).

    bench/ofd_ratios.py CHOPMARK_RENDER [RUNS]

The 100-page document, the SM2 certificates and the electronic seal are
made in a temporary folder.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

PAGES = 100
NS = 'xmlns:ofd="http://www.ofdspec.org/2016"'
DISTID = "distid:1234567812345678"


def ofd_with_pages(path, count):
    """An OFD document of count A4 pages, each with 40 lines of text."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("OFD.xml", f'<?xml version="1.0" encoding="UTF-8"?><ofd:OFD {NS} DocType="OFD" Version="1.0">'
                   "<ofd:DocBody><ofd:DocInfo><ofd:DocID>bench</ofd:DocID></ofd:DocInfo>"
                   "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>")
        pages = "".join(f'<ofd:Page ID="{1000 + i}" BaseLoc="Pages/Page_{i}/Content.xml"/>' for i in range(count))
        z.writestr("Doc_0/Document.xml", f'<?xml version="1.0" encoding="UTF-8"?><ofd:Document {NS}>'
                   "<ofd:CommonData><ofd:MaxUnitID>9000</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>0 0 210 297"
                   "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData>"
                   f"<ofd:Pages>{pages}</ofd:Pages></ofd:Document>")
        z.writestr("Doc_0/PublicRes.xml", f'<?xml version="1.0" encoding="UTF-8"?><ofd:Res {NS} BaseLoc="Res">'
                   '<ofd:Fonts><ofd:Font ID="1" FontName="宋体" FamilyName="宋体"/></ofd:Fonts></ofd:Res>')
        for i in range(count):
            lines = "".join(
                f'<ofd:TextObject ID="{2000 + i * 50 + n}" Boundary="20 {20 + n * 6} 170 6" Font="1" Size="4">'
                f'<ofd:TextCode X="0" Y="4" DeltaX="g 29 4">第{i + 1}页第{n + 1}条：双方应按本合同约定履行各自的义务和责任。'
                "</ofd:TextCode></ofd:TextObject>" for n in range(40))
            z.writestr(f"Doc_0/Pages/Page_{i}/Content.xml", f'<?xml version="1.0" encoding="UTF-8"?><ofd:Page {NS}>'
                       f'<ofd:Content><ofd:Layer ID="{9000 - i}">{lines}</ofd:Layer></ofd:Content></ofd:Page>')


def run(args, cwd):
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def timed(args, cwd, shell=False):
    start = time.perf_counter()
    if shell:
        subprocess.run(args, cwd=cwd, check=True, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    else:
        run(args, cwd)
    return time.perf_counter() - start


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    program = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    for tool in ("unzip", "zip", "openssl"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is not installed")
    with tempfile.TemporaryDirectory() as folder:
        ofd_with_pages(os.path.join(folder, "doc.ofd"), PAGES)
        for who in ("maker", "owner"):
            run(["openssl", "genpkey", "-algorithm", "SM2", "-out", f"{who}.key"], folder)
            run(["openssl", "req", "-new", "-x509", "-key", f"{who}.key", "-sm3", "-sigopt", DISTID, "-subj",
                 f"/CN={who}", "-days", "30", "-out", f"{who}.crt"], folder)
            run(["openssl", "pkcs12", "-export", "-inkey", f"{who}.key", "-in", f"{who}.crt", "-out", f"{who}.p12",
                 "-passout", "pass:bench"], folder)
        with open(os.path.join(folder, "pw"), "w") as f:
            f.write("bench\n")
        run([program, "--preset", "contract", "北京青梧科技有限公司", "--make-eseal", "seal.esl", "--maker",
             "maker.p12", "--maker-password-file", "pw", "--owner", "owner.crt"], folder)
        ours = [program, "--stamp", "doc.ofd", "--eseal", "seal.esl", "--sign", "owner.p12", "--sign-password-file",
                "pw", "--page", "last", "--at", "150,230", "-o", "signed.ofd"]
        theirs = "rm -rf x re.ofd && unzip -q doc.ofd -d x && cd x && zip -qr ../re.ofd ."
        timed(ours, folder)
        timed(theirs, folder, shell=True)
        our_times, their_times = [], []
        for _ in range(runs):
            our_times.append(timed(ours, folder))
            their_times.append(timed(theirs, folder, shell=True))
    ours_median, theirs_median = statistics.median(our_times), statistics.median(their_times)
    print(f"{PAGES}-page OFD document, {runs} runs each, in turns with unzip and zip rewriting it")
    print(f"signing with an electronic seal: {ours_median * 1000:.1f} ms against unzip and zip's "
          f"{theirs_median * 1000:.1f} ms, ratio {ours_median / theirs_median:.2f} (goal <= 1.5)")


if __name__ == "__main__":
    main()
