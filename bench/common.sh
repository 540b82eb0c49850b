# What the bench scripts share; sourced, not run.

# The median of the numbers on standard input, one a line (of an even count,
# the mean of the middle two).
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# scikit-image's six colour photographs (Debian's python3-skimage) as PNGs in
# the folder $1, their paths in the array `photos`; the one kept as JPEG
# there is decoded once, its alpha left out.
skimage_photos() {
  local data=/usr/lib/python3/dist-packages/skimage/data p
  photos=()
  for p in astronaut coffee chelsea motorcycle_left motorcycle_right rocket; do
    if [[ -f $data/$p.png ]]; then cp "$data/$p.png" "$1/"; else
      /usr/bin/python3 -c "import skimage.io as i, sys; i.imsave(sys.argv[2], i.imread(sys.argv[1])[..., :3])" \
        "$data/$p.jpg" "$1/$p.png"
    fi
    photos+=("$1/$p.png")
  done
}
