#!/usr/bin/env bash
# Draws the demo pair: two shots of one made-up landscape in which the red boat and the walker
# have moved between the shots. Needs ImageMagick; the output is fixed by the seeds below.
set -euo pipefail
cd "$(dirname "$0")"
W=1600 H=1067
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sky, two hill ranges, a lake and a meadow, each with its own texture.
convert -size ${W}x${H} gradient:'#5f9bd6'-'#eaf2fb' "$tmp/sky.png"
convert -seed 11 -size ${W}x${H} plasma:grey50-grey50 -colorspace gray -auto-level +level-colors '#9fb4cc','#f4f7fb' -blur 0x6 "$tmp/cloudtex.png"
convert -size ${W}x${H} xc:black -fill white -draw "ellipse 380,170 260,60 0,360" \
  -draw "ellipse 1180,120 300,55 0,360" -blur 0x30 "$tmp/cloudmask.png"
convert "$tmp/sky.png" "$tmp/cloudtex.png" "$tmp/cloudmask.png" -composite "$tmp/scene.png"
convert -seed 3 -size ${W}x${H} plasma:grey50-grey50 -colorspace gray -auto-level +level-colors '#3f5570','#5d7391' -blur 0x2 "$tmp/far.png"
convert -size ${W}x${H} xc:black -fill white \
  -draw "polygon 0,520 180,400 330,450 520,330 700,430 880,360 1080,450 1260,340 1450,420 1600,380 1600,${H} 0,${H}" \
  "$tmp/farmask.png"
convert "$tmp/scene.png" "$tmp/far.png" "$tmp/farmask.png" -composite "$tmp/scene.png"
convert -seed 5 -size ${W}x${H} plasma:grey50-grey50 -colorspace gray -auto-level +level-colors '#2f5a24','#4e7d3a' "$tmp/near.png"
convert -size ${W}x${H} xc:black -fill white \
  -draw "polygon 0,600 240,500 460,560 700,480 960,580 1200,520 1420,590 1600,540 1600,${H} 0,${H}" \
  "$tmp/nearmask.png"
convert "$tmp/scene.png" "$tmp/near.png" "$tmp/nearmask.png" -composite "$tmp/scene.png"
convert -seed 9 -size ${W}x${H} plasma:grey50-grey50 -colorspace gray -auto-level +level-colors '#1f4f7a','#3d7fb5' -blur 0x1 "$tmp/water.png"
convert -size ${W}x${H} xc:black -fill white -draw "ellipse 820,760 620,120 0,360" "$tmp/watermask.png"
convert "$tmp/scene.png" "$tmp/water.png" "$tmp/watermask.png" -composite "$tmp/scene.png"
convert -seed 13 -size ${W}x${H} plasma:grey50-grey50 -colorspace gray -auto-level +level-colors '#3c6a22','#6f9a3c' "$tmp/meadow.png"
convert -size ${W}x${H} xc:black -fill white \
  -draw "polygon 0,880 300,860 640,900 1000,870 1300,890 1600,860 1600,${H} 0,${H}" "$tmp/meadowmask.png"
convert "$tmp/scene.png" "$tmp/meadow.png" "$tmp/meadowmask.png" -composite "$tmp/scene.png"

# Trees along the shore, the sun: the same in both shots.
convert "$tmp/scene.png" -fill '#f7d64a' -draw "circle 1380,150 1380,200" \
  -fill '#5b3a1e' -draw "rectangle 196,700 212,800" -draw "rectangle 1436,690 1450,790" \
  -fill '#24491b' -draw "ellipse 204,660 55,75 0,360" -draw "ellipse 1443,650 50,70 0,360" \
  -fill '#2e5c22' -draw "ellipse 190,640 38,50 0,360" -draw "ellipse 1455,630 35,48 0,360" \
  "$tmp/scene.png"

# The things that move: a red boat on the lake and a walker on the meadow.
boat() { # x y
  echo "-fill \"#b8231c\" -draw \"polygon $(($1-60)),$2 $(($1+60)),$2 $(($1+42)),$(($2+24)) $(($1-42)),$(($2+24))\"" \
       "-fill \"#f2efe6\" -draw \"polygon $1,$(($2-70)) $1,$(($2-6)) $(($1+46)),$(($2-6))\"" \
       "-fill \"#4a3320\" -draw \"rectangle $(($1-2)),$(($2-74)) $(($1+1)),$2\""
}
walker() { # x y
  echo "-fill \"#e0b48c\" -draw \"circle $1,$(($2-62)) $1,$(($2-52))\"" \
       "-fill \"#d94f2a\" -draw \"rectangle $(($1-10)),$(($2-50)) $(($1+10)),$(($2-16))\"" \
       "-fill \"#2b3554\" -draw \"rectangle $(($1-9)),$(($2-16)) $(($1-2)),$2\" -draw \"rectangle $(($1+2)),$(($2-16)) $(($1+9)),$2\""
}
shot() { # out boatx boaty walkerx walkery noiseseed
  eval convert "$tmp/scene.png" $(boat "$2" "$3") $(walker "$4" "$5") \
    -seed "$6" -attenuate 0.15 +noise Gaussian -quality 90 -sampling-factor 2x2 "$1"
}
shot source.jpg 620 760 420 960 21
shot target.jpg 1010 740 1120 975 22
