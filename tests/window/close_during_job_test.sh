#!/usr/bin/env bash
# Closing the window while a job runs ends the program at once with status 0; the gallery stays
# as far as the job had got.
source "$(dirname "$0")/x_session.sh"
start_x

make_gallery_folders
# Enough large pictures to keep the job busy for several seconds on two cores; the program gets
# two cores only (it inherits this shell's), since on a many-core machine the job would end
# before the window could be closed.
taskset -cp 0,1 $$ >/dev/null
convert -size 3000x3000 gradient:red-blue "$source_dir/big-00.png"
for i in $(seq -w 1 39); do cp "$source_dir/big-00.png" "$source_dir/big-$i.png"; done

start_mosaiko
choose_folder "${select_source_at[@]}" "$source_dir"
choose_folder "${select_destination_at[@]}" "$destination"
xdotool windowsize --sync "$window" 640 480
sleep 0.5
click_at 55 352

for _ in $(seq 100); do
    grep -q '^File ' "$work/app.out" 2>/dev/null && break
    sleep 0.1
done
grep -q '^File ' "$work/app.out" || fail "the job did not start"
# The bar follows the job below the button (the same place the user flow test finds empty).
sleep 0.3
screenshot "$work/running.png"
[ "$(colours_in "$work/running.png" 600x40+8+370)" -ge 3 ] || fail "no progress bar while the job runs"
close_and_expect_exit_0
tail -n1 "$destination/index.html" | grep -qx '</body></html>' &&
    fail "the job had already ended: the test did not close during a job"
[ -d "$destination/prev" ] && [ -d "$destination/img" ] || fail "the job's folders are missing"
echo "close-during-job test passed"
