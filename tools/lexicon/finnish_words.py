#!/usr/bin/env python3
"""Builds a Finnish word list from the Finnish text that Debian packages
carry: the Finnish manual pages (manpages-fi) and the Finnish application
help of LibreOffice (libreoffice-help-fi).

Usage: finnish_words.py OUT [--man DIR] [--help DIR]

The sources mix Finnish prose with English (untranslated passages, command
names, option texts). Text is taken piece by piece (a manual-page line, an
HTML paragraph) and a piece counts as Finnish when it holds more Finnish
marker words (and words with a, o umlaut) than English ones. Program text
(code, input samples, scripts) is left out. A word is kept when it was seen
at least twice, in the case it was written in.
"""

import collections
import gzip
import html.parser
import os
import re
import sys

FINNISH = set("""
ja on tai ei se kun jos että joka jotka jota joita jonka joiden kuin sekä myös voi voit
voidaan ovat ole olla oli tämä tämän tätä nämä näiden sen niin mutta vain kaikki kanssa
joko eli kuten siis sitten jo vielä sitä siitä siihen sille sillä ne niitä niiden niille
hän he me te minä sinä mikä mitä missä mistä mihin miten milloin miksi kuka
valitse napsauta avaa kirjoita näytä käytä anna lisää poista muuta aseta tallenna
tiedosto tiedoston tiedostot tiedostoja valitsin komento komennon käyttäjä ohjelma
taulukko asiakirja valikko ikkuna painike kenttä rivi sarake solu teksti kuva
""".split())

ENGLISH = set("""
the and of to in is for on with that this be by as are or from at an it its not
if when which can will you your all one use used using into than then there these
those other such only also may must should would file files output input lines line
print display show set default value values number name names option options
""".split())

WORD = re.compile(r"[^\W\d_]+")


def tokens(text):
    return WORD.findall(text)


def finnish(words):
    fi = en = 0
    for w in words:
        lw = w.lower()
        if lw in FINNISH or "ä" in lw or "ö" in lw:
            fi += 1
        elif lw in ENGLISH:
            en += 1
    return fi > en and fi > 0


ESCAPE = re.compile(r"\\(f[BIRP]|f\(..|\(..|\*\(..|\*.|s[-+]?\d|[-&/,%^|:e0 ]|\\|[\"#].*$|.)")


def man_pieces(path):
    with gzip.open(path, "rt", encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith((".\\\"", "'\\\"")):
                continue
            if line.startswith("."):
                # A request: keep the text arguments of font and heading macros.
                parts = line.split(None, 1)
                if len(parts) < 2 or parts[0] not in (".B", ".I", ".BR", ".BI", ".IB", ".RB",
                                                      ".RI", ".IR", ".SH", ".SS", ".TP"):
                    continue
                line = parts[1].replace('"', " ")
            yield ESCAPE.sub(" ", line)


class HelpText(html.parser.HTMLParser):
    SKIP = {"script", "style", "code", "pre", "kbd", "samp", "head"}
    BREAK = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "td", "th", "div", "br", "tr",
             "dt", "dd", "title"}

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.skip_stack = []
        self.piece = []
        self.pieces = []

    def flush(self):
        if self.piece:
            self.pieces.append(" ".join(self.piece))
            self.piece = []

    VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
            "source", "track", "wbr"}

    def handle_starttag(self, tag, attrs):
        classes = (dict(attrs).get("class") or "").split()
        skip = tag in self.SKIP or "input" in classes or "literal" in classes
        if tag in self.BREAK:
            self.flush()
        if tag not in self.VOID:
            self.skip_stack.append((tag, skip))

    def handle_endtag(self, tag):
        if tag in self.BREAK:
            self.flush()
        # Pop to the matching element; an unmatched end tag changes nothing.
        for i in range(len(self.skip_stack) - 1, -1, -1):
            if self.skip_stack[i][0] == tag:
                del self.skip_stack[i:]
                break

    def handle_data(self, data):
        if not any(skip for _, skip in self.skip_stack):
            self.piece.append(data)


def help_pieces(path):
    parser = HelpText()
    with open(path, encoding="utf-8", errors="replace") as f:
        parser.feed(f.read())
    parser.close()
    parser.flush()
    return parser.pieces


def walk(top, suffix):
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(suffix):
                yield os.path.join(root, name)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    man_dir = "/usr/share/man/fi"
    help_dir = "/usr/share/libreoffice/help/fi"
    args = argv[2:]
    while args:
        if args[0] == "--man" and len(args) > 1:
            man_dir, args = args[1], args[2:]
        elif args[0] == "--help" and len(args) > 1:
            help_dir, args = args[1], args[2:]
        else:
            print(__doc__, file=sys.stderr)
            return 2

    counts = collections.Counter()
    sources = 0
    for path in walk(man_dir, ".gz"):
        sources += 1
        for piece in man_pieces(path):
            words = tokens(piece)
            if finnish(words):
                counts.update(w for w in words if len(w) >= 2)
    for path in walk(help_dir, ".html"):
        sources += 1
        for piece in help_pieces(path):
            words = tokens(piece)
            if finnish(words):
                counts.update(w for w in words if len(w) >= 2)
    if sources == 0:
        print("finnish_words: no Finnish sources under %s or %s" % (man_dir, help_dir),
              file=sys.stderr)
        return 1
    kept = sorted(w for w, n in counts.items() if n >= 2)
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        for w in kept:
            f.write(w + "\n")
    os.replace(tmp, out)
    print("finnish_words: %d sources, %d distinct words, %d seen at least twice"
          % (sources, len(counts), len(kept)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
