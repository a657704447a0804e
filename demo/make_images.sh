#!/bin/bash
# Draws the twenty images of the demo kit with ImageMagick into DESTDIR/image.
# The same script gives the same pictures every time: no random source is used
# and the PNG files carry no time stamps.
#
#   demo/make_images.sh DESTDIR
#
# The venue theme: a night-time karaoke bar in navy, violet and gold.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 DESTDIR" >&2
    exit 2
fi
dest=$1
img=$dest/image
sys=$img/system
mkdir -p "$sys"

font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
if [ ! -f "$font" ]; then
    font=$(fc-match -f '%{file}' 'IPAGothic:style=Regular' 2>/dev/null || true)
fi
if [ -z "$font" ] || [ ! -f "$font" ]; then
    echo "make_images: the IPA Gothic font is missing (apt-get install fonts-ipafont-gothic)" >&2
    exit 1
fi

# PNG output without time chunks, so the files do not change from run to run.
png() { echo "PNG32:$1"; }
strip=(-define png:exclude-chunks=date,time -strip)
im() { convert "$@"; }

# A small linear congruential generator: the star fields are the same every run.
seed=12345
rnd() { # rnd N -> sets R to 0..N-1
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    R=$(( (seed / 65536) % $1 ))
}
# stars W H COUNT -> a -draw string of small dots
stars() {
    local w=$1 h=$2 n=$3 s="" i x y r
    for ((i = 0; i < n; i++)); do
        rnd "$w"; x=$R; rnd "$h"; y=$R; rnd 3; r=$R
        s+="circle $x,$y $((x + r)),$y "
    done
    printf '%s' "$s"
}

# Caption strip along the bottom of a slide.
caption() { # caption FILE TEXT
    im "$1" \
        -fill 'rgba(0,0,0,0.45)' -draw 'rectangle 0,318 640,389' \
        -font "$font" -pointsize 38 -gravity south \
        -fill 'rgba(0,0,0,0.6)' -annotate +3+17 "$2" \
        -stroke '#1a1030' -strokewidth 4 -fill white -annotate +0+20 "$2" \
        -stroke none -fill white -annotate +0+20 "$2" \
        "${strip[@]}" "$(png "$1")"
}

# --- image/system/logo.png: the title on a dark gradient --------------------
im -size 640x480 gradient:'#0b0a2a-#3a1250' \
    \( -size 640x480 radial-gradient:'rgba(255,200,90,0.35)-rgba(0,0,0,0)' \) -compose screen -composite \
    \( -size 640x480 xc:none -fill 'rgba(255,190,90,0.30)' -draw 'circle 320,220 320,50' -blur 0x30 \) \
    -compose over -composite \
    -fill 'rgba(255,255,255,0.85)' -draw "$(stars 640 480 90)" \
    -font "$font" -gravity center \
    -pointsize 112 -fill 'rgba(255,120,40,0.55)' -annotate +4-6 'メロリカ！' \
    -pointsize 112 -stroke '#5a2a00' -strokewidth 6 -fill '#ffd45a' -annotate +0-10 'メロリカ！' \
    -stroke none -fill '#fff2b8' -annotate +0-10 'メロリカ！' \
    -pointsize 26 -fill '#e8dcff' -annotate +0+90 'K A R A O K E   P L A Y E R' \
    -pointsize 40 -fill '#ff8fc8' -annotate -250-140 '♪' -annotate +250+150 '♫' \
    -fill '#8fd8ff' -annotate +240-150 '♪' -annotate -240+150 '♫' \
    "${strip[@]}" "$(png "$sys/logo.png")"

# --- image/slideshow1..8.png: eight scenes with a caption each ----------------
s=$img/slideshow1.png # a stage with spotlights
im -size 640x390 gradient:'#3a0010-#120006' \
    -fill '#5a0a1a' -draw 'rectangle 0,0 640,40' \
    -fill '#7a1020' -draw 'path "M 0,40 Q 40,70 80,40 Q 120,70 160,40 Q 200,70 240,40 Q 280,70 320,40 Q 360,70 400,40 Q 440,70 480,40 Q 520,70 560,40 Q 600,70 640,40 Z"' \
    -fill 'rgba(255,240,180,0.25)' -draw 'polygon 150,0 60,300 260,300' -draw 'polygon 490,0 380,300 580,300' \
    -fill 'rgba(255,240,180,0.35)' -draw 'ellipse 160,300 100,18 0,360' -draw 'ellipse 480,300 100,18 0,360' \
    -fill '#2a1a10' -draw 'rectangle 0,300 640,390' \
    -fill '#c0c0c8' -draw 'rectangle 317,170 323,300' -draw 'ellipse 320,160 12,16 0,360' \
    "$(png "$s")"
caption "$s" 'ようこそ メロリカへ！'

s=$img/slideshow2.png # a night sky with the moon
im -size 640x390 gradient:'#020418-#1b2a6a' \
    -fill white -draw "$(stars 640 300 120)" \
    -fill '#fff6c8' -draw 'circle 500,90 500,40' -fill '#1b2150' -draw 'circle 520,80 520,38' \
    -fill '#0a0f30' -draw 'polygon 0,330 90,250 180,310 280,230 390,320 480,260 640,330 640,390 0,390' \
    "$(png "$s")"
caption "$s" '今夜の一曲をどうぞ'

s=$img/slideshow3.png # sunset with bubbles rising
im -size 640x390 gradient:'#ff9a3c-#7a2a6a' \
    -fill 'rgba(255,240,160,0.9)' -draw 'circle 320,300 320,230' \
    -fill '#3a1030' -draw 'rectangle 0,300 640,390' \
    -fill none -stroke 'rgba(255,255,255,0.7)' -strokewidth 3 \
    -draw 'circle 90,220 90,200' -draw 'circle 140,150 140,138' -draw 'circle 70,90 70,80' \
    -draw 'circle 560,200 560,176' -draw 'circle 520,120 520,108' -draw 'circle 590,60 590,52' \
    "$(png "$s")"
caption "$s" 'ドリンクのご注文はお気軽に'

s=$img/slideshow4.png # the sea with waves
im -size 640x390 gradient:'#9ee6ff-#0a3a8a' \
    -fill '#fffbe0' -draw 'circle 110,80 110,45' \
    -fill none -stroke 'rgba(255,255,255,0.8)' -strokewidth 4 \
    -draw 'path "M 0,200 Q 80,170 160,200 T 320,200 T 480,200 T 640,200"' \
    -draw 'path "M 0,250 Q 80,220 160,250 T 320,250 T 480,250 T 640,250"' \
    -draw 'path "M 0,300 Q 80,270 160,300 T 320,300 T 480,300 T 640,300"' \
    "$(png "$s")"
caption "$s" 'みんなで歌おう！'

s=$img/slideshow5.png # hearts for duets
heart() { # heart CX CY R -> path of a heart
    local cx=$1 cy=$2 r=$3
    printf 'path "M %d,%d C %d,%d %d,%d %d,%d C %d,%d %d,%d %d,%d Z"' \
        "$cx" "$((cy + r))" \
        "$((cx - 2 * r))" "$((cy - r / 2))" "$((cx - r))" "$((cy - 2 * r))" "$cx" "$((cy - r / 2))" \
        "$((cx + r))" "$((cy - 2 * r))" "$((cx + 2 * r))" "$((cy - r / 2))" "$cx" "$((cy + r))"
}
im -size 640x390 gradient:'#ffb3d1-#a0306a' \
    -fill 'rgba(255,255,255,0.85)' -draw "$(heart 250 170 70)" \
    -fill 'rgba(255,60,120,0.85)' -draw "$(heart 390 190 70)" \
    -fill 'rgba(255,255,255,0.5)' -draw "$(heart 80 80 20)" -draw "$(heart 560 70 25)" -draw "$(heart 580 260 15)" \
    "$(png "$s")"
caption "$s" 'デュエットも大歓迎'

s=$img/slideshow6.png # a neon city at night
im -size 640x390 gradient:'#140028-#3a0a5a' \
    -fill '#1a1030' -draw 'rectangle 20,140 110,320' -draw 'rectangle 130,90 210,320' -draw 'rectangle 230,170 330,320' \
    -draw 'rectangle 350,60 430,320' -draw 'rectangle 450,130 540,320' -draw 'rectangle 560,180 630,320' \
    -fill '#ffe37a' -draw 'rectangle 40,160 50,170' -draw 'rectangle 70,200 80,210' -draw 'rectangle 150,110 160,120' \
    -draw 'rectangle 180,150 190,160' -draw 'rectangle 370,90 380,100' -draw 'rectangle 400,140 410,150' \
    -draw 'rectangle 470,160 480,170' -draw 'rectangle 500,210 510,220' -draw 'rectangle 580,200 590,210' \
    -fill none -stroke '#ff3ad0' -strokewidth 5 -draw 'roundrectangle 240,190 320,240 10,10' \
    -stroke '#3af0ff' -draw 'line 0,320 640,320' \
    -stroke none -font "$font" -pointsize 30 -fill '#ff9aeb' -annotate +252+227 'BAR' \
    "$(png "$s")"
caption "$s" 'マイクはやさしく持ってね'

s=$img/slideshow7.png # how to choose a song
im -size 640x390 gradient:'#0a4a2a-#02180c' \
    -font "$font" -pointsize 150 -fill 'rgba(255,255,255,0.12)' -gravity center -annotate +0-40 '0001' \
    -pointsize 34 -fill '#d8ffe0' -annotate +0+75 'Enter → 番号4けた → Enter' \
    "$(png "$s")"
caption "$s" '選曲番号は4けたです'

s=$img/slideshow8.png # aurora
im -size 640x390 gradient:'#000814-#081a30' \
    \( -size 640x390 xc:none -fill 'rgba(60,255,170,0.35)' \
        -draw 'path "M 0,160 Q 160,40 320,140 T 640,100 L 640,170 Q 480,210 320,200 T 0,230 Z"' \
        -fill 'rgba(170,90,255,0.30)' \
        -draw 'path "M 0,110 Q 200,20 360,90 T 640,60 L 640,110 Q 460,160 320,140 T 0,160 Z"' \
        -blur 0x8 \) -compose screen -composite -compose over \
    -fill 'rgba(255,255,255,0.8)' -draw "$(stars 640 300 70)" \
    -fill '#03060e' -draw 'polygon 0,320 120,280 260,310 400,270 520,300 640,280 640,390 0,390' \
    "$(png "$s")"
caption "$s" 'ラストソングもお忘れなく'

# --- image/WaitBack.png: the room behind the NEXT card ------------------------
im -size 640x480 gradient:'#101040-#040414' \
    \( -size 640x480 radial-gradient:'rgba(120,80,255,0.55)-rgba(0,0,0,0)' \) -compose screen -composite \
    -compose over \
    -fill 'rgba(255,255,255,0.06)' \
    -draw 'polygon 0,0 60,0 320,480 260,480' -draw 'polygon 640,0 580,0 320,480 380,480' \
    -draw 'polygon 0,200 0,260 320,480 300,480' -draw 'polygon 640,200 640,260 320,480 340,480' \
    -fill 'rgba(255,255,255,0.7)' -draw "$(stars 640 480 60)" \
    -fill none -stroke 'rgba(255,212,90,0.6)' -strokewidth 2 -draw 'line 0,470 640,470' \
    -stroke none -font "$font" -pointsize 20 -fill 'rgba(255,212,90,0.75)' \
    -annotate +12+464 '♪ NEXT SONG ♪' -gravity southeast -annotate +12+16 'メロリカ！' \
    "${strip[@]}" "$(png "$img/WaitBack.png")"

# --- image/system/BackLarge.png and Back.png: the card's panels ---------------
im -size 400x180 xc:none \
    -fill 'rgba(14,12,48,0.82)' -stroke '#ffd45a' -strokewidth 3 -draw 'roundrectangle 2,2 397,177 22,22' \
    -stroke 'rgba(255,212,90,0.45)' -strokewidth 1 -draw 'line 14,62 386,62' \
    "${strip[@]}" "$(png "$sys/BackLarge.png")"
im -size 400x50 xc:none \
    -fill 'rgba(14,12,48,0.78)' -stroke 'rgba(140,200,255,0.9)' -strokewidth 2 -draw 'roundrectangle 1,1 398,48 14,14' \
    -stroke none -fill 'rgba(140,200,255,0.35)' -draw 'circle 14,18 14,6' \
    "${strip[@]}" "$(png "$sys/Back.png")"

# --- image/system/menu_back_mask.png ------------------------------------------
# A mask at (0, 0): blue non-zero blocks the emblem. The emblem turns about
# (320, 95); it shows in a ring around that point, radius 150 to 330, and never
# over the card's panels (large panel at (120, 40), small ones at y 230 .. 410).
im -size 640x480 xc:white \
    -fill black -draw 'circle 320,95 650,95' \
    -fill white -draw 'circle 320,95 470,95' \
    -draw 'roundrectangle 118,38 521,221 22,22' \
    -draw 'roundrectangle 118,228 521,281 14,14' -draw 'roundrectangle 118,288 521,341 14,14' \
    -draw 'roundrectangle 118,348 521,401 14,14' -draw 'roundrectangle 118,408 521,461 14,14' \
    -type TrueColor "${strip[@]}" "PNG24:$sys/menu_back_mask.png"

# --- image/system/menu_back_over.png: a light burst, centre at (370, 116) -----
rays=""
for ((a = 0; a < 360; a += 30)); do
    # a thin triangle from the centre outwards, stretched to the 740 x 232 ellipse
    rays+=$(awk -v a="$a" 'BEGIN { pi = 3.14159265; r1 = a * pi / 180; r2 = (a + 4) * pi / 180;
        printf "polygon 370,116 %d,%d %d,%d ", 370 + 365 * cos(r1), 116 + 112 * sin(r1),
                                               370 + 365 * cos(r2), 116 + 112 * sin(r2) }')
done
im -size 740x232 xc:none \
    -fill 'rgba(255,230,150,0.35)' -draw "$rays" \
    -fill none -stroke 'rgba(255,220,120,0.8)' -strokewidth 6 -draw 'ellipse 370,116 340,100 0,360' \
    -stroke 'rgba(140,210,255,0.6)' -strokewidth 3 -draw 'ellipse 370,116 300,84 0,360' \
    -blur 0x2 \
    -stroke none -fill 'rgba(255,255,255,0.95)' \
    -draw 'circle 40,116 40,108' -draw 'circle 700,116 700,108' -draw 'circle 370,18 370,12' \
    -draw 'circle 370,214 370,208' -draw 'circle 130,50 130,45' -draw 'circle 610,182 610,177' \
    "${strip[@]}" "$(png "$sys/menu_back_over.png")"

# --- image/system/PlayPlace1..6.png: the progress bar in six steps ------------
for k in 1 2 3 4 5 6; do
    fill_to=$(( 3 + (224 * k) / 6 ))
    im -size 230x28 xc:none \
        -fill 'rgba(10,10,30,0.85)' -stroke '#8fd8ff' -strokewidth 2 -draw 'roundrectangle 1,1 228,26 8,8' \
        \( -size 22x224 gradient:'#3af0ff-#ff5ad0' -rotate -90 -crop "$((fill_to - 3))x22+0+0" +repage \) \
        -geometry +3+3 -compose over -composite \
        -stroke 'rgba(255,255,255,0.5)' -strokewidth 1 \
        -draw 'line 40,4 40,23' -draw 'line 77,4 77,23' -draw 'line 115,4 115,23' \
        -draw 'line 152,4 152,23' -draw 'line 189,4 189,23' \
        -stroke none -font "$font" -pointsize 14 -fill white -gravity east -annotate +8+0 "$k/6" \
        "${strip[@]}" "$(png "$sys/PlayPlace$k.png")"
done

echo "make_images: 20 images in $img"
