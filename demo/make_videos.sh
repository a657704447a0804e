#!/bin/bash
# Makes the demo song videos with the ffmpeg program: for each row of the demo
# catalogue, DESTDIR/<video path> as a 640 x 480 H.264 + AAC mp4 (yuv420p) with a
# moving picture that shows the song's title and a short generated tune.
# Only missing files are made.
#
#   demo/make_videos.sh DESTDIR [--seconds N]
#
# --seconds N gives every video the same length N, for a quick kit of short clips;
# without it each song has its own length of 20 to 30 seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
catalogue=$here/data/music\ list.csv

usage() { echo "usage: $0 DESTDIR [--seconds N]" >&2; exit 2; }
[ $# -ge 1 ] || usage
dest=$1; shift
fixed_seconds=""
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) [ $# -ge 2 ] || usage; fixed_seconds=$2; shift 2 ;;
        *) usage ;;
    esac
done

font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf
if [ ! -f "$font" ]; then
    font=$(fc-match -f '%{file}' 'IPAGothic:style=Regular' 2>/dev/null || true)
fi
if [ -z "$font" ] || [ ! -f "$font" ]; then
    echo "make_videos: the IPA Gothic font is missing (apt-get install fonts-ipafont-gothic)" >&2
    exit 1
fi
command -v ffmpeg >/dev/null || { echo "make_videos: ffmpeg is missing" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Per song: two gradient colours, the key (frequency of the tonic in Hz), the
# tempo (beats per minute), whether the key is minor, and a 16-step melody of
# eighth notes in semitones above the tonic (r = rest).
styles=(
    "#ff9a3c #5a1a6a 261.63 104 0 0 4 7 12 11 7 4 r 2 5 9 7 5 4 2 r"
    "#ffb3d1 #7a2a8a 293.66 128 0 7 7 9 7 4 r 4 2 0 2 4 7 9 r 7 r"
    "#3af0ff #0a1a6a 329.63 140 0 12 r 12 11 9 7 9 r 7 4 7 9 11 12 r r"
    "#1a3a8a #02061a 220.00 76 1 0 3 7 r 8 7 3 r 5 3 2 r 0 r r r"
    "#ff3ad0 #140028 246.94 112 0 4 4 r 4 7 9 7 4 2 r 2 4 0 r r r"
    "#e8f4ff #3a5a9a 196.00 72 1 7 r 8 7 3 r 2 3 5 r 3 2 0 r r r"
    "#4ac0ff #0a4a2a 277.18 136 0 0 4 7 9 12 r 9 7 5 4 5 7 4 r 2 r"
    "#ffd45a #6a3a0a 261.63 96 0 0 2 4 5 7 r 7 r 9 7 5 4 2 r 0 r"
)

# The tune as one aevalsrc expression of t: a plucked melody, three-note chords
# that follow I-V-vi-IV (major) or i-VI-III-VII (minor) bar by bar, and a bass.
tune_expr() { # tune_expr ROOT BPM MINOR STEP1 ... STEP16
    local root=$1 bpm=$2 minor=$3; shift 3
    local rate semis k v
    rate=$(awk -v b="$bpm" 'BEGIN { printf "%.6f", b / 30 }') # eighth notes per second
    semis="" ; k=0
    for v in "$@"; do
        if [ "$v" != r ]; then
            semis+="+eq(ld(0),$k)*(1+$v)"
        fi
        k=$((k + 1))
    done
    # ld(0) step 0..15, ld(1) position inside the step, ld(2) 1 + semitone (0 = rest),
    # ld(3) bar 0..3, ld(4) chord root in semitones, ld(5) position inside the bar
    local prog third
    if [ "$minor" = 1 ]; then prog="0,8,3,10"; third=1.18921; else prog="0,7,9,5"; third=1.25992; fi
    IFS=, read -r c0 c1 c2 c3 <<<"$prog"
    # the vi chord of a major key and the VI / III / VII of a minor key take their own thirds
    local t1 t2 t3
    if [ "$minor" = 1 ]; then t1=1.25992; t2=1.25992; t3=1.25992; else t1=$third; t2=1.18921; t3=$third; fi
    printf '%s' "st(0,mod(floor(t*$rate),16));st(1,t*$rate-floor(t*$rate));st(2,0$semis);"
    printf '%s' "st(3,mod(floor(t*$rate/8),4));st(5,t*$rate/8-floor(t*$rate/8));"
    printf '%s' "st(4,eq(ld(3),0)*$c0+eq(ld(3),1)*$c1+eq(ld(3),2)*$c2+eq(ld(3),3)*$c3);"
    printf '%s' "st(6,$root*pow(2,ld(4)/12)/2);"
    printf '%s' "st(7,eq(ld(3),0)*$third+eq(ld(3),1)*$t1+eq(ld(3),2)*$t2+eq(ld(3),3)*$t3);"
    # melody
    printf '%s' "0.22*gt(ld(2),0)*min(1,ld(1)*40)*exp(-3.5*ld(1))*sin(2*PI*t*$root*pow(2,(ld(2)-1)/12))"
    # chord, with a soft swell on every beat and a short fade at the bar's edges
    printf '%s' "+0.07*min(1,min(ld(5),1-ld(5))*40)*(0.6+0.4*exp(-4*(t*$rate/2-floor(t*$rate/2))))"
    printf '%s' "*(sin(2*PI*t*ld(6)*2)+sin(2*PI*t*ld(6)*2*ld(7))+sin(2*PI*t*ld(6)*3))"
    # bass on the beat
    printf '%s' "+0.12*min(1,min(ld(5),1-ld(5))*40)*exp(-2.5*(t*$rate/2-floor(t*$rate/2)))*sin(2*PI*t*ld(6)/2)"
}

# Reads the UTF-8 catalogue source: column 3 opening line, 4 title, 5 artist, 6 video.
made=0
n=0
while IFS=, read -r _num _genre opening title artist video _rest; do
    n=$((n + 1))
    [ "$n" -gt 1 ] || continue            # header
    [ -n "$video" ] || continue
    out=$dest/$video
    if [ -s "$out" ]; then
        continue
    fi
    mkdir -p "$(dirname "$out")"
    i=$(( (n - 2) % ${#styles[@]} ))
    read -r c0 c1 root bpm minor steps <<<"${styles[$i]}"
    if [ -n "$fixed_seconds" ]; then
        secs=$fixed_seconds
    else
        secs=$(( 20 + (n * 7) % 11 ))     # 20 .. 30 s, different per song
    fi
    printf '%s' "$title" >"$work/title$n.txt"
    printf '%s' "$artist" >"$work/artist$n.txt"
    printf '%s' "$opening" >"$work/opening$n.txt"
    printf '%s' "♪" >"$work/note.txt"
    # shellcheck disable=SC2086 # steps is a list of words on purpose
    expr=$(tune_expr "$root" "$bpm" "$minor" $steps)
    fade_out=$(awk -v s="$secs" 'BEGIN { printf "%.2f", s - 1.5 }')
    dt="fontfile=$font"
    vf="[0:v]"
    vf+="drawtext=$dt:textfile=$work/note.txt:fontsize=56:fontcolor=white@0.45:x=40+60*sin(t*0.9):y=60+20*cos(t*1.3),"
    vf+="drawtext=$dt:textfile=$work/note.txt:fontsize=44:fontcolor=white@0.35:x=w-120+50*cos(t*0.7):y=h-200+30*sin(t*1.1),"
    vf+="drawtext=$dt:textfile=$work/note.txt:fontsize=36:fontcolor=white@0.3:x=mod(t*60\,w+60)-60:y=140+15*sin(t*2),"
    vf+="drawtext=$dt:textfile=$work/title$n.txt:fontsize=56:fontcolor=white:borderw=4:bordercolor=black@0.6:x=(w-tw)/2:y=(h-th)/2-40+8*sin(t*1.5),"
    vf+="drawtext=$dt:textfile=$work/artist$n.txt:fontsize=28:fontcolor=#ffe9a8:borderw=2:bordercolor=black@0.6:x=(w-tw)/2:y=h/2+30,"
    vf+="drawtext=$dt:textfile=$work/opening$n.txt:fontsize=30:fontcolor=white:borderw=3:bordercolor=#1a1a60:x=(w-tw)/2:y=h-110:enable=gte(t\,2),"
    vf+="fade=t=in:st=0:d=0.6[bg];"
    vf+="[1:v]format=yuva420p,colorchannelmixer=aa=0.8[bar];"
    vf+="[bg][bar]overlay=x=-W+W*t/$secs:y=H-24:shortest=1,format=yuv420p[v]"
    af="[2:a]haas,afade=t=in:st=0:d=0.4,afade=t=out:st=$fade_out:d=1.5,volume=0.8[a]"
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "gradients=s=640x480:r=30:c0=$c0:c1=$c1:seed=$n:speed=0.02:d=$secs" \
        -f lavfi -i "color=c=#ffd45a:s=640x6:r=30:d=$secs" \
        -f lavfi -i "aevalsrc=exprs='$expr':s=32000:d=$secs" \
        -filter_complex "$vf;$af" -map '[v]' -map '[a]' \
        -c:v libx264 -preset veryfast -crf 26 -pix_fmt yuv420p -r 30 \
        -c:a aac -b:a 96k -ar 32000 -ac 2 \
        -t "$secs" -movflags +faststart "$work/out.mp4"
    mv "$work/out.mp4" "$out"
    made=$((made + 1))
done <"$catalogue"

echo "make_videos: $made new video(s) in $dest"
