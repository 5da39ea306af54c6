#!/usr/bin/env bash
# A destination folder named in Cyrillic, Chinese or Korean is drawn in its own script, not as
# "?": the path's label must differ from the label of a folder named with as many real question
# marks, which is what a font without those glyphs draws. The rest of the window must stay as it
# was drawn before: the font texture, built again with the new glyphs, must be uploaded again too.
source "$(dirname "$0")/x_session.sh"
start_x

names=("Фото" "日本語" "사진")
# As many question marks as the name has characters.
question_marks() { LC_ALL=C.UTF-8 sed 's/./?/g' <<<"$1"; }
for name in "${names[@]}"; do
    mkdir -p "$work/d/$name" "$work/d/$(question_marks "$name")"
done

start_mosaiko
# Wide enough for the whole path on one line.
xdotool windowsize --sync "$window" 640 480
sleep 0.5
screenshot "$work/start.png"

# The destination's label, right of "Select destination"; the heading; everything below the label.
label=500x22+136+59
heading=640x35+0+0
below=640x395+0+85

# Number of pixels that differ by more than `fuzz` between the same rectangle of two screenshots.
pixels_differing() {
    local first=$1 second=$2 region=$3 fuzz=${4:-0}
    convert "$first" -crop "$region" +repage "$work/first-crop.png"
    convert "$second" -crop "$region" +repage "$work/second-crop.png"
    # compare exits with 1 when the pictures differ; its count goes to standard error.
    compare -fuzz "$fuzz" -metric AE "$work/first-crop.png" "$work/second-crop.png" null: 2>&1 || true
}

# Screenshots are numbered: ImageMagick takes "?" in a file name as a pattern.
shot=0
for name in "${names[@]}"; do
    question_marks=$(question_marks "$name")
    choose_folder "${select_destination_at[@]}" "$work/d/$name"
    sleep 0.5
    screenshot "$work/$((++shot)).png"
    shown=$work/$shot.png
    choose_folder "${select_destination_at[@]}" "$work/d/$question_marks"
    sleep 0.5
    screenshot "$work/$((++shot)).png"
    reference=$work/$shot.png

    [ "$(colours_in "$shown" "$label")" -ge 10 ] || fail "no destination label for $name"
    differing=$(pixels_differing "$shown" "$reference" "$label")
    [[ "$differing" =~ ^[0-9]+$ ]] || fail "comparing the labels: $differing"
    [ "$differing" -gt 0 ] || fail "$name is drawn as $question_marks"
    # The atlas is packed anew, so a glyph's edges may take a trace of a new neighbour's; a
    # texture left as it was would draw other glyphs or nothing in their places.
    for region in "$heading" "$below"; do
        differing=$(pixels_differing "$work/start.png" "$shown" "$region" 10%)
        [[ "$differing" =~ ^[0-9]+$ ]] || fail "comparing the window with the one at start: $differing"
        [ "$differing" -eq 0 ] || fail "$differing pixels of the window's other texts changed when $name was shown"
    done
done

close_and_expect_exit_0
echo "folder names test passed"
