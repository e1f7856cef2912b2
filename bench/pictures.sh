#!/usr/bin/env bash
# Pictures: the similar-picture signatures on a fixed set of real pictures that Debian ships (the
# photos and artwork of mate-backgrounds, the boot-screen artwork of desktop-base's themes: distinct
# pictures, none a variant of another; the wallpapers that are nearly all transparent overlays are
# left out, since laid on white they all look blank), the cost of reading pictures with and without
# the decoder's own scaling, and the similar-picture index at a million stored hashes beside a scan
# of all of them.
set -euo pipefail
bin=${BENCH_BIN:?BENCH_BIN must name the folder of the built benchmarks}
mate=/usr/share/backgrounds/mate
base=/usr/share/desktop-base

set=()
for name in Aqua Blinds Dune FreshFlower Garden GreenMeadow LadyBird RainDrops Storm TwoWings Wood YellowFlower; do
  set+=("$mate/nature/$name.jpg")
done
set+=("$mate/abstract/Elephants.jpg" "$mate/desktop/Float-into-MATE.png" "$mate/desktop/GreenTraditional.jpg"
      "$mate/desktop/MATE-Stripes-Dark.png" "$mate/desktop/Ubuntu-Mate-Cold-no-logo.png")
for theme in emerald futureprototype homeworld joy lines moonlight softwaves spacefun; do
  set+=("$base/$theme-theme/grub/grub-16x9.png")
done
for picture in "${set[@]}"; do
  [ -f "$picture" ] || { echo "missing $picture: install desktop-base and mate-backgrounds" >&2; exit 1; }
done

# libpng's note on the colour profile some of these files carry says nothing about the results.
"$bin/pictures_bench" accuracy "${set[@]}" 2> >(grep -v 'iCCP' >&2)
echo
# Photos of 1.3 to 18 megapixels. A large baseline JPEG is decoded from its blocks' averages alone;
# a progressive one gains less from any scaling: all of its coefficients are decoded whatever the
# scale, only the transform back to pixels is smaller.
echo "baseline JPEG (camera photos):"
"$bin/pictures_bench" decode "$mate"/nature/{Aqua,Blinds,Dune,Garden,LadyBird,RainDrops,Storm,TwoWings,Wood,YellowFlower}.jpg
echo "progressive JPEG (Elephants at three sizes up to 5640 x 3172, two more photos):"
"$bin/pictures_bench" decode "$mate"/nature/{FreshFlower,GreenMeadow}.jpg "$mate"/abstract/Elephants*.jpg
echo
"$bin/pictures_bench" index 1000000 10000
