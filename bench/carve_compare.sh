#!/usr/bin/env bash
# A measure, not a test: lays real media files (made here with ImageMagick,
# ffmpeg and sox) into one image between random data and zeros, carves it with
# our carving engine (bench_carve --carve) and with PhotoRec (package testdisk),
# and counts, per format, the files each one recovers byte-identical.
#   bench/carve_compare.sh BUILD_DIR
# Everything is written into one temporary folder, deleted at the end.
set -euo pipefail
build=${1:?usage: carve_compare.sh BUILD_DIR}
carver=$(find "$build" -type f -name bench_carve -perm -u+x | head -n 1)
[[ -n "$carver" ]] || { echo "bench_carve not built in $build" >&2; exit 1; }
command -v photorec > /dev/null || { echo "photorec (testdisk) is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
media="$work/media"
mkdir -p "$media"

ff="ffmpeg -hide_banner -loglevel error -nostdin -y"
v="-f lavfi -i testsrc=size=160x120:rate=25:duration=1"
a="-f lavfi -i sine=frequency=440:duration=1"
im="/usr/bin/convert -size 160x120 plasma:fractal"
make() {  # name command...
  local name=$1; shift
  if ! "$@" > /dev/null 2>&1 || [[ ! -s "$media/$name" ]]; then
    echo "could not make $name" >&2
    rm -f "$media/$name"
  fi
}
cd "$media"
make a.jpg $im -strip a.jpg
make b.jpg /usr/bin/convert -size 800x600 plasma:fractal -quality 90 b.jpg
make a.png $im -strip a.png
make a.gif $im a.gif
make a.bmp $im BMP3:a.bmp
make a.ico /usr/bin/convert -size 32x32 plasma:fractal a.ico
make a.psd $im a.psd
make a.tif $im a.tif
make a.avi $ff $v $a -shortest a.avi
make a.wav sox -n -r 8000 -c 1 -b 16 a.wav synth 1 sine 440
make a.swf $ff -f lavfi -i testsrc=size=160x120:rate=5:duration=1 $a -c:v mjpeg -c:a mp3 \
  -shortest -f swf a.swf
make a.wmv $ff $v $a -shortest a.wmv
make a.mp4 $ff $v $a -shortest a.mp4
make a.mov $ff $v $a -shortest a.mov
make a.3gp $ff -f lavfi -i testsrc=size=176x144:rate=10:duration=1 $a -ar 8000 -ac 1 -c:a aac \
  -shortest a.3gp
make a.mkv $ff $v $a -shortest a.mkv
make a.flv $ff $v $a -shortest a.flv
make a.mxf $ff $v $a -c:v mpeg2video -ar 48000 -shortest a.mxf
make a.rm $ff -f lavfi -i testsrc=size=160x128:rate=25:duration=1 $a -shortest a.rm
make a.mpg $ff $v $a -c:v mpeg1video -c:a mp2 -shortest -f mpeg a.mpg
make a.vob $ff $v $a -c:v mpeg2video -c:a mp2 -shortest -f vob a.vob
make a.ts $ff $v $a -shortest -f mpegts a.ts
make a.mp3 $ff $a -write_id3v1 1 -metadata title=compare a.mp3
make b.mp3 $ff -f lavfi -i sine=frequency=660:duration=3 b.mp3
cd - > /dev/null

# The image: a random lead-in, each file after a gap of zeros or random data
# (zeros before a transport stream), padded with zeros to its last sector's end.
img="$work/media.img"
: > "$img"
head -c $((8 * 512)) /dev/urandom >> "$img"
i=0
for f in "$media"/*; do
  gap=$((RANDOM % 24 + 1))
  if ((i % 2 == 0)) || [[ $f == *.ts ]]; then
    head -c $((gap * 512)) /dev/zero >> "$img"
  else
    head -c $((gap * 512)) /dev/urandom >> "$img"
  fi
  cat "$f" >> "$img"
  size=$(stat -c %s "$f")
  head -c $(((512 - size % 512) % 512)) /dev/zero >> "$img"
  i=$((i + 1))
done
head -c $((64 * 512)) /dev/urandom >> "$img"

"$carver" --carve "$img" "$work/ours" > "$work/ours.log"
# photorec writes its photorec.log into the current folder.
(cd "$work" && photorec /log /d "$work/pr" /cmd "$img" \
  partition_none,options,paranoid,fileopt,everything,enable,wholespace,search \
  < /dev/null > "$work/pr.log" 2>&1) || true

hashes() { find "$@" -type f -exec sha256sum {} + 2> /dev/null | cut -d' ' -f1 | sort -u; }
ours=$(hashes "$work/ours")
theirs=$(hashes "$work"/pr.*)
total=0; n_ours=0; n_theirs=0
printf '%-8s %-6s %-8s\n' file ours photorec
for f in "$media"/*; do
  h=$(sha256sum "$f" | cut -d' ' -f1)
  o=no; t=no
  grep -qx "$h" <<< "$ours" && o=yes && n_ours=$((n_ours + 1))
  grep -qx "$h" <<< "$theirs" && t=yes && n_theirs=$((n_theirs + 1))
  total=$((total + 1))
  printf '%-8s %-6s %-8s\n' "$(basename "$f")" "$o" "$t"
done
echo "byte-identical: ours $n_ours of $total, photorec $n_theirs of $total"
echo "files written: ours $(find "$work/ours" -type f | wc -l), photorec $(find "$work"/pr.* -type f ! -name report.xml 2> /dev/null | wc -l)"
