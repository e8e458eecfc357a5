#!/usr/bin/env bash
# A measure, not a test: the whole deep scan (bench_deep) over a 1 GiB image of
# random data with real media laid in every 2 MiB and a FAT32 volume (with
# deleted files) at 512 MiB, against PhotoRec's whole-space carving (package
# testdisk) and dd over the same cached image; then the deep scan's peak memory
# over an 8 GiB sparse image. Everything is written into one temporary folder,
# deleted at the end.
#   bench/deep_compare.sh BUILD_DIR [WORK_PARENT]
set -euo pipefail
build=${1:?usage: deep_compare.sh BUILD_DIR [WORK_PARENT]}
deep=$(find "$(cd "$build" && pwd)" -type f -name bench_deep -perm -u+x | head -n 1)
[[ -n "$deep" ]] || { echo "bench_deep not built in $build" >&2; exit 1; }
command -v photorec > /dev/null || { echo "photorec (testdisk) is not installed" >&2; exit 1; }

work=$(mktemp -d -p "${2:-${TMPDIR:-/tmp}}")
trap 'rm -rf "$work"' EXIT
img="$work/disk.img"
export MTOOLS_SKIP_CHECK=1

# Media: a few real files, laid in turn.
cd "$work"
/usr/bin/convert -size 800x600 plasma:fractal -quality 90 a.jpg
/usr/bin/convert -size 320x240 plasma:fractal a.png
/usr/bin/convert -size 160x120 plasma:fractal BMP3:a.bmp
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 a.avi
sox -n -r 8000 -c 1 -b 16 a.wav synth 1 sine 440
media=(a.jpg a.png a.bmp a.avi a.wav)

head -c $((1024 * 1048576)) /dev/urandom > "$img"
n=0
for ((mib = 1; mib < 1024; mib += 2)); do
  ((mib >= 512 && mib < 560)) && continue
  f=${media[$((n % ${#media[@]}))]}
  dd if="$f" of="$img" bs=1M seek=$mib conv=notrunc status=none
  n=$((n + 1))
done
# A 40 MiB FAT32 volume at 512 MiB with some of its files deleted.
mkfs.fat -C -F 32 -s 1 fat.img 40960 > /dev/null
for i in 1 2 3 4 5 6 7 8; do mcopy -i fat.img a.jpg "::/photo$i.jpg"; done
mmd -i fat.img ::/DCIM ::/DCIM/100CAM ::/Music ::/Old
for i in 1 2 3 4; do mcopy -i fat.img a.png "::/DCIM/pic$i.png"; done
for i in 1 2 3; do mcopy -i fat.img a.jpg "::/DCIM/100CAM/img$i.jpg"; done
for i in 1 2; do mcopy -i fat.img a.wav "::/Music/t$i.wav"; mcopy -i fat.img a.avi "::/Old/c$i.avi"; done
mdel -i fat.img ::/photo2.jpg ::/photo5.jpg
mdeltree -i fat.img ::/Old
dd if=fat.img of="$img" bs=1M seek=512 conv=notrunc status=none
rm -f fat.img
echo "image: 1 GiB, $n media files laid in, FAT32 volume at 512 MiB"

cat "$img" > /dev/null  # warm the page cache for every reader alike
# dd and the deep scan in turns, three times each; the best of each counts (the
# machine is shared, so single runs vary).
dd_s=999999
ours_s=999999
for round in 1 2 3; do
  t0=$(date +%s.%N)
  dd if="$img" of=/dev/null bs=64k status=none
  t1=$(date +%s.%N)
  s=$(echo "$t1 - $t0" | bc -l)
  (($(echo "$s < $dd_s" | bc -l))) && dd_s=$s
  out=$("$deep" "$img" "$work/store")
  s=$(echo "$out" | awk '/^seconds/ {print $2}')
  if (($(echo "$s < $ours_s" | bc -l))); then
    ours_s=$s
    best="$out"
  fi
done
echo "$best"

rm -rf "$work/pr"
mkdir -p "$work/pr"
t0=$(date +%s.%N)
photorec /log /d "$work/pr/out" /cmd "$img" partition_none,options,paranoid,fileopt,everything,enable,wholespace,search \
  < /dev/null > /dev/null 2>&1 || true
t1=$(date +%s.%N)
pr_s=$(echo "$t1 - $t0" | bc -l)
pr_files=$( (find "$work/pr" -type f -name 'f*' 2>/dev/null || true) | wc -l)
rm -rf "$work/pr" "$work"/photorec.log

printf 'dd bs=64k: %.3f s (%.0f MiB/s)\n' "$dd_s" "$(echo "1024 / $dd_s" | bc -l)"
printf 'PhotoRec whole space: %.3f s (%.0f MiB/s), %s files\n' "$pr_s" "$(echo "1024 / $pr_s" | bc -l)" "$pr_files"
printf 'deep scan: %.3f s; x%.2f PhotoRec speed, %.2f of dd speed\n' "$ours_s" \
  "$(echo "$pr_s / $ours_s" | bc -l)" "$(echo "$dd_s / $ours_s" | bc -l)"

rm -f "$img"
truncate -s 8G "$work/sparse.img"
"$deep" "$work/sparse.img" "$work/store" | sed 's/^/8 GiB sparse: /'
