#!/usr/bin/env bash
# Seed inputs for the fuzz targets that take plain bytes, made from real
# volumes and media files with the real tools (a tool that is missing only
# leaves its seeds out). The engine targets write their own seeds, in their
# own input layouts (HALVO_FUZZ_SEEDS).
#   tests/fuzz/make_seeds.sh TARGET OUT_DIR
set -uo pipefail
target=${1:?usage: make_seeds.sh TARGET OUT_DIR}
out=${2:?usage: make_seeds.sh TARGET OUT_DIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
export MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null SOURCE_DATE_EPOCH=1262304000
quiet() { "$@" > /dev/null 2>&1; }

volumes() {
  quiet mkfs.fat -C --invariant -F 12 fat12.img 1440
  quiet mkfs.fat -C --invariant -F 16 -s 4 fat16.img 20480
  quiet mkfs.fat -C --invariant -F 32 -S 512 -s 1 fat32.img 40960
  quiet mkfs.fat -C --invariant -F 32 -S 4096 -s 1 fat32_4k.img 300000
  truncate -s 16M ntfs.img && quiet mkntfs -F -q -Q ntfs.img
  truncate -s 64M ntfs2m.img && quiet mkntfs -F -q -Q -c 2097152 ntfs2m.img
  quiet mkfs.ext4 -q -F -b 4096 ext4.img 4M
  quiet mkfs.ext4 -q -F -b 1024 ext4_1k.img 4M
}

# Small files of most kinds the carvers know.
media() {
  local ff=(ffmpeg -hide_banner -loglevel error -nostdin -y)
  local video=(-f lavfi -i testsrc=size=64x48:rate=25:duration=1)
  local audio=(-f lavfi -i sine=frequency=440:duration=1)
  quiet "${ff[@]}" "${video[@]}" -frames:v 1 a.jpg
  quiet "${ff[@]}" "${video[@]}" -frames:v 1 a.png
  quiet "${ff[@]}" "${video[@]}" -frames:v 1 a.bmp
  quiet "${ff[@]}" "${video[@]}" -frames:v 1 a.gif
  quiet "${ff[@]}" "${video[@]}" -frames:v 1 a.tiff
  quiet "${ff[@]}" "${video[@]}" -t 0.3 a.mp4
  quiet "${ff[@]}" "${video[@]}" -t 0.3 a.mov
  quiet "${ff[@]}" "${video[@]}" -t 0.3 a.avi
  quiet "${ff[@]}" "${video[@]}" -t 0.3 a.mkv
  quiet "${ff[@]}" "${video[@]}" -t 0.3 a.flv
  quiet "${ff[@]}" "${video[@]}" -t 0.3 a.3gp
  quiet "${ff[@]}" "${video[@]}" -t 0.3 -f mpegts a.ts
  quiet "${ff[@]}" "${video[@]}" -t 0.3 -f mpeg a.mpg
  quiet "${ff[@]}" "${video[@]}" -t 0.3 a.asf
  quiet "${ff[@]}" "${audio[@]}" -t 0.3 a.wav
  quiet "${ff[@]}" "${audio[@]}" -t 0.3 a.mp3
  quiet "${ff[@]}" "${audio[@]}" -t 0.3 -c:a mp2 a.mp2
  printf 'seed text\n' > t.txt && quiet zip -q a.zip t.txt
  quiet gzip -k -n t.txt
}

keep() {  # keep NAME FILE BYTES: the file's first BYTES bytes as seed NAME
  [[ -s "$2" ]] && head -c "$3" "$2" > "$out/$1"
}

case "$target" in
  fuzz_boot_sector)
    volumes
    for f in *.img; do keep "${f%.img}" "$f" 4096; done
    ;;
  fuzz_fat_entries)
    # The root folders of real FAT volumes with files, long names and deletions.
    if quiet mkfs.fat -C --invariant -F 16 -s 1 f16.img 8192; then
      printf 'x' > x.txt
      quiet mmd -i f16.img ::/DCIM ::/Gone
      quiet mcopy -i f16.img x.txt ::/short.txt
      quiet mcopy -i f16.img x.txt '::/A rather long file name.jpeg'
      quiet mcopy -i f16.img x.txt ::/DCIM/IMG_0001.JPG
      quiet mdel -i f16.img ::/short.txt
      quiet mdeltree -i f16.img ::/Gone
      # The root folder follows the reserved sectors and the tables; the first
      # folder made (cluster 2) opens the data area after it.
      root=$(python3 -c "import struct,sys;b=open('f16.img','rb').read(64);r,n,s=struct.unpack_from('<HBxxxxxH',b,14);print((r+n*s)*512)" 2>/dev/null)
      [[ -n "$root" ]] && tail -c +$((root + 1)) f16.img | head -c 2048 > "$out/root16"
      dcim=$(python3 -c "import struct;b=open('f16.img','rb').read(64);r,n,s=struct.unpack_from('<HBxxxxxH',b,14);e=struct.unpack_from('<H',b,17)[0];print((r+n*s)*512+e*32)" 2>/dev/null)
      [[ -n "$dcim" ]] && tail -c +$((dcim + 1)) f16.img | head -c 2048 > "$out/data16"
    fi
    ;;
  fuzz_detect_file_type | fuzz_measure)
    media
    for f in a.* ; do
      if [[ "$target" == fuzz_measure ]]; then
        # Byte 0: 512-byte sectors; byte 1: no extra medium; byte 2: no cancel.
        { printf '\000\000\001'; head -c 65536 "$f"; } > "$out/${f#a.}"
      else
        keep "${f#a.}" "$f" 65536
      fi
    done
    ;;
esac
exit 0
