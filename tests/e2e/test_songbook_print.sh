#!/bin/bash
# The songbook as a venue prints it: a catalogue of 400 songs with readings (and one
# whose video is missing) goes through `songbook`, a real browser (Debian's chromium,
# headless) prints the page to PDF, and the PDF is read back with poppler's tools:
# every page A4, the number list and the title index in two columns, each index
# starting at the top of a page of its own, no row cut at a page's or a column's
# edge, the title and artist indexes in 五十音 order of their readings, the missing
# song left out. Skipped (77) when chromium or poppler-utils is not installed.
source "$(dirname "$0")/lib.sh"
e2e_begin 300 "$@"
tool="$E2E_BUILD/melorica-catalogue"
[ -x "$tool" ] || e2e_fail "no melorica-catalogue next to the player"
browser=$(command -v chromium || command -v chromium-browser)
if [ -z "$browser" ]; then
    e2e_log "SKIP: no chromium on PATH (scripts/install-deps --test installs it)"
    exit 77
fi
for t in pdftotext pdfinfo pdftoppm python3; do
    command -v "$t" >/dev/null || { e2e_log "SKIP: no $t (scripts/install-deps --test installs poppler-utils)"; exit 77; }
done
e2e_layout
cd "$E2E_RUN" || e2e_fail "no run folder"

e2e_moment "a catalogue of 400 songs with readings is imported"
# Titles are a word and the song's number; every fifth is long enough to take three
# lines (four with its artist), so a row could be cut between its lines. Twelve
# artists share the songs. The readings are mixed hiragana and katakana.
python3 - "$E2E_TMP/songs.csv" <<'EOF' || e2e_fail "could not write the table"
import sys
words = [("夜明け", "よあけ"), ("港町", "ミナトマチ"), ("赤い花", "あかいはな"), ("雪どけ", "ゆきどけ"),
         ("海風", "うみかぜ"), ("桜坂", "サクラザカ"), ("月夜", "つきよ"), ("花火", "はなび"),
         ("虹色", "にじいろ"), ("風車", "かざぐるま"), ("星空", "ほしぞら"), ("旅路", "タビジ"),
         ("恋文", "こいぶみ"), ("夕焼け", "ゆうやけ"), ("渚", "なぎさ"), ("鈴蘭", "すずらん"),
         ("蛍", "ほたる"), ("茜雲", "あかねぐも"), ("若葉", "わかば"), ("迷子", "まいご")]
artists = [("星野ひかり", "ほしのひかり"), ("青木", "アオキ"), ("渡辺", "わたなべ"), ("加藤", "かとう"),
           ("白石みゆき", "しらいしみゆき"), ("港ゆうじ", "みなとゆうじ"), ("さくらリボン", "さくらりぼん"),
           ("一ノ瀬", "いちのせ"), ("東海林", "しょうじ"), ("長谷川", "はせがわ"), ("雲母", "きらら"),
           ("服部", "はっとり")]
with open(sys.argv[1], "w", encoding="utf-8") as out:
    out.write("number,title,artist,video,opening,reading,artist reading\n")
    for n in range(1, 401):
        word, reading = words[(n * 7) % len(words)]
        artist, artist_reading = artists[(n * 5) % len(artists)]
        title = f"{word}{n:03d}" if n % 5 else f"{word}の歌をもう一度だけ聴かせてほしい長い長い夜のために{n:03d}"
        out.write(f"{n},{title},{artist},video/song0{(n % 8) + 1}.mp4,,{reading}{n:03d},{artist_reading}\n")
    out.write("401,消えた歌401,誰か,video/gone.mp4,,きえたうた,だれか\n")
EOF
"$tool" import "$E2E_TMP/songs.csv" >"$E2E_TMP/import.txt" || e2e_fail "import failed: $(cat "$E2E_TMP/import.txt")"
"$tool" check >"$E2E_TMP/check.txt" 2>/dev/null
grep -q '^0401  problem: video not found: "video/gone.mp4"' "$E2E_TMP/check.txt" || e2e_fail "check does not name 401"

e2e_moment "the songbook leaves out what cannot play"
"$tool" songbook -o "$E2E_TMP/book.html" 2>"$E2E_TMP/book.err" || e2e_fail "songbook failed: $(cat "$E2E_TMP/book.err")"
cat "$E2E_TMP/book.err"
grep -q '^songbook: 1 number left out: its video cannot be played' "$E2E_TMP/book.err" ||
    e2e_fail "the songbook does not say that one number is left out"
grep -q 'no readings' "$E2E_TMP/book.err" && e2e_fail "the songbook says there are no readings"
grep -q '消えた歌401' "$E2E_TMP/book.html" && e2e_fail "the song whose video is missing is in the book"

e2e_moment "chromium prints the songbook to PDF"
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)  # chromium will not start as root otherwise
timeout 120 "$browser" --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$E2E_TMP/profile" "${sandbox[@]}" \
    --no-pdf-header-footer --print-to-pdf="$E2E_TMP/book.pdf" "file://$E2E_TMP/book.html" \
    >"$E2E_TMP/chromium.log" 2>&1
[ -s "$E2E_TMP/book.pdf" ] || e2e_fail "chromium wrote no PDF: $(tail -n 5 "$E2E_TMP/chromium.log")"
pdfinfo "$E2E_TMP/book.pdf" | grep -E '^(Pages|Page size)'
pdftotext -bbox-layout "$E2E_TMP/book.pdf" "$E2E_TMP/book.bbox.html" || e2e_fail "pdftotext cannot read the PDF"
pdftoppm -r 40 -gray "$E2E_TMP/book.pdf" "$E2E_TMP/page" || e2e_fail "pdftoppm cannot render the PDF"

e2e_moment "the PDF read back: A4, two columns, the indexes on pages of their own, no row cut, 五十音 order"
python3 - "$E2E_TMP/book.bbox.html" "$E2E_TMP/songs.csv" "$E2E_TMP"/page-*.pgm <<'EOF' || e2e_fail "the printed book is wrong"
import csv, html, re, sys

bbox, table, images = sys.argv[1], sys.argv[2], sys.argv[3:]
failures = []
def fail(text):
    failures.append(text)

# The words of each page: (x0, y0, x1, y1, text).
pages = []
text = open(bbox, encoding="utf-8").read()
for m in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', text, re.S):
    words = [(float(a), float(b), float(c), float(d), html.unescape(w)) for a, b, c, d, w in
             re.findall(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(.*?)</word>',
                        m.group(3))]
    pages.append((float(m.group(1)), float(m.group(2)), words))
print(f"{len(pages)} pages")
for i, (w, h, _) in enumerate(pages):
    if abs(w - 595.28) > 1 or abs(h - 841.89) > 1:
        fail(f"page {i + 1} is {w} x {h} pt, not A4")

songs = {}
with open(table, encoding="utf-8") as f:
    for row in csv.DictReader(f):
        songs[row["title"]] = row

def page_of(word):
    return [i for i, (_, _, words) in enumerate(pages) if any(t == word for *_, t in words)]

# Each index starts at the top of a page of its own.
starts = {}
for heading in ("番号順", "曲名さくいん", "歌手別さくいん"):
    found = page_of(heading)
    if len(found) != 1:
        fail(f"the heading {heading} is on pages {found}")
        continue
    starts[heading] = found[0]
    if heading != "番号順":
        words = pages[found[0]][2]
        top = min(words, key=lambda w: w[1])
        if top[4] != heading:
            fail(f"{heading} is not the first text of page {found[0] + 1} ({top[4]} is above it)")
if len(starts) < 3:
    sys.exit("; ".join(failures))
numbers_pages = range(starts["番号順"], starts["曲名さくいん"])
titles_pages = range(starts["曲名さくいん"], starts["歌手別さくいん"])
artists_pages = range(starts["歌手別さくいん"], len(pages))
print(f"numbers on pages {numbers_pages.start + 1}-{numbers_pages.stop}, titles on "
      f"{titles_pages.start + 1}-{titles_pages.stop}, artists on {artists_pages.start + 1}-{artists_pages.stop}")

by_number_of = {int(s["number"]): s for s in songs.values()}

def rows_of(page_range):
    """The numbers of a list's rows in reading order: each column top to bottom, left first."""
    listed = []
    for p in page_range:
        width, height, words = pages[p]
        numbers = [w for w in words if re.fullmatch(r"\d{4}", w[4]) and int(w[4]) in by_number_of]
        columns = {0 if w[0] < width / 2 else 1 for w in numbers}
        if p == page_range.start and columns != {0, 1}:
            fail(f"page {p + 1} is not in two columns (numbers in columns {sorted(columns)})")
        for w in numbers:
            column = 0 if w[0] < width / 2 else 1
            listed.append((p, column, w[1], int(w[4])))
            # The artist is the row's last line, under its number, on the same page and in
            # the same column, above the next row: a row cut at a page's or a column's edge
            # has it at the top of the next column.
            below = [n[1] for n in numbers if (0 if n[0] < width / 2 else 1) == column and n[1] > w[1] + 1]
            next_row = min(below, default=height)
            artist = by_number_of[int(w[4])]["artist"]
            if not any(a[4] == artist and abs((a[0] < width / 2) - (w[0] < width / 2)) == 0 and
                       w[1] < a[1] < next_row for a in words):
                fail(f"the row of {w[4]} is cut: its artist {artist} is not under it on page {p + 1}")
    listed.sort()
    return [r[3] for r in listed]

by_number = rows_of(numbers_pages)
if by_number != list(range(1, 401)):
    fail(f"the number list is not 1 to 400 in order ({len(by_number)} rows)")
by_title = rows_of(titles_pages)
readings = [by_number_of[n]["reading"] for n in by_title]
def kana_key(s):
    return "".join(chr(ord(c) - 0x60) if "\u30a1" <= c <= "\u30f6" else c for c in s)
if len(by_title) != 400 or readings != sorted(readings, key=kana_key):
    fail(f"the title index is not the 400 titles in the order of their readings: {readings[:6]}")
artist_readings = {s["artist"]: s["artist reading"] for s in songs.values()}
artist_order = []
for p in artists_pages:
    width, _, words = pages[p]
    # Here the rows hold no artist: every artist's name is the heading of its group.
    heads = sorted((p, 0 if w[0] < width / 2 else 1, w[1], w[4]) for w in words if w[4] in artist_readings)
    artist_order += [h[3] for h in heads if h[3] not in artist_order]
if len(artist_order) != 12 or artist_order != sorted(artist_order, key=lambda a: kana_key(artist_readings[a])):
    fail(f"the artist index is not the twelve artists in the order of their readings: {artist_order}")

# The rendered pages: the two columns of the number list leave the gutter between
# them blank, with print on both sides; and nothing is drawn in the bottom margin.
def read_pgm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[len(data) - w * h:]
for i, path in enumerate(sorted(images)):
    w, h, px = read_pgm(path)
    dark = lambda x, y: px[y * w + x] < 128
    if any(dark(x, y) for y in range(h - h // 25, h) for x in range(w)):
        fail(f"page {i + 1} has print in its bottom margin")
    if i in numbers_pages:
        band = range(h // 6, h - h // 12)
        gutter = [x for x in range(w // 2 - 2, w // 2 + 3)]
        if any(dark(x, y) for y in band for x in gutter):
            fail(f"page {i + 1}: print across the gutter between the two columns")
        if not any(dark(x, y) for y in band for x in range(w // 8, w // 2 - 10)) or \
           not any(dark(x, y) for y in band for x in range(w // 2 + 10, w - w // 8)):
            fail(f"page {i + 1}: not printed on both sides of the gutter")
print(f"{len(by_number)} rows by number, {len(by_title)} by title, artists: {' '.join(artist_order)}")
if failures:
    sys.exit("\n".join(failures))
EOF
e2e_pass
