# Kestrin: `make run` opens the program, `make test` runs every test. Both set up what is missing.
.PHONY: setup native sanitize tsan win32 test fuzz run install bench dist clean

BUILD := build
CONFIGURE := cmake -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 300
# Tests run side by side, as many as the machine has processors; those that share what cannot be
# shared (the mount table) take a lock, those that load two processors say so.
JOBS ?= $(shell nproc)
CTEST := ctest --output-on-failure -j $(JOBS) --test-dir

setup:
	./setup.sh

native: setup
	$(CONFIGURE) -S . -B $(BUILD)/native >/dev/null
	cmake --build $(BUILD)/native

sanitize: setup
	$(CONFIGURE) -S . -B $(BUILD)/sanitize -DKESTRIN_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/sanitize

tsan: setup
	$(CONFIGURE) -S . -B $(BUILD)/tsan -DKESTRIN_THREAD_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/tsan

win32: setup
	$(CONFIGURE) -S . -B $(BUILD)/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake >/dev/null
	cmake --build $(BUILD)/win32

test: native sanitize tsan win32
	$(CTEST) $(BUILD)/native
	$(CTEST) $(BUILD)/sanitize
	# Without address randomization: GCC 12's ThreadSanitizer expects its memory layout, which
	# kernels that randomize more address bits than 28 can break.
	setarch $$(uname -m) -R $(CTEST) $(BUILD)/tsan
	tools/wine-session.sh $(CTEST) $(BUILD)/win32
	$(MAKE) dist
	tools/wine-session.sh /usr/bin/python3 tests/release/dist_test.py dist $(BUILD)/native
	$(MAKE) fuzz FUZZ_SECONDS=20

# Feeds random files to the conversions and to the restore for FUZZ_SECONDS, half each, with
# clang's libFuzzer and sanitizers. The restore starts from this build's conversions of the
# tests' PMP file.
fuzz: setup
	$(CONFIGURE) -S tests/fuzz -B $(BUILD)/fuzz -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(BUILD)/fuzz
	tests/fuzz/run_fuzzer.sh $(BUILD)/fuzz/convert_fuzzer $$(( $(FUZZ_SECONDS) / 2 ))
	tests/fuzz/run_fuzzer.sh $(BUILD)/fuzz/restore_fuzzer $$(( ($(FUZZ_SECONDS) + 1) / 2 )) \
	  $(BUILD)/fuzz/restore_seeds tests/cli/golden/DSC00016.PMP

run: win32
	tools/run.sh $(BUILD)/win32/shell/kestrin.exe $(BUILD)/kestrin-window.png

install: native
	cmake --install $(BUILD)/native --prefix $(PREFIX)

# Times kestrin-convert against cp -r, a tail loop and exiftool on a generated batch, on a tmpfs,
# on the disk and (as root) on XFS in a loop-mounted image, and one 2 GiB file against cp and a
# sync on the tmpfs and the disk, and --restore -r of the batch's outputs against converting it;
# 500 photos on btrfs, overlayfs, an exFAT card and a Samba share (as root) against cp -r and a
# sync or rsync -r --fsync; times how making files in one folder
# and naming them scales with processes in the same places; measures the memory of -r on a tree
# of 10,000 files and one of 300,000; then a drop of a batch on the window under Wine against
# Wine's xcopy and sync, and one of 20,000 small files, the window pinged all the while.
bench: native win32
	/usr/bin/python3 bench/run.py $(BUILD)/native/kestrin-convert
	/usr/bin/python3 bench/file_systems.py $(BUILD)/native/kestrin-convert
	/usr/bin/python3 bench/folder_scaling.py
	/usr/bin/python3 bench/tree_memory.py $(BUILD)/native/kestrin-convert
	tools/wine-session.sh /usr/bin/python3 bench/window_drop.py $(BUILD)/win32/shell/kestrin.exe \
	  $(BUILD)/win32/tests/shell/gui_driver.exe --target 1.0
	tools/wine-session.sh /usr/bin/python3 bench/window_drop.py $(BUILD)/win32/shell/kestrin.exe \
	  $(BUILD)/win32/tests/shell/gui_driver.exe --files 20000 --small --ole --runs 1 --target 2.0

# The release artefacts: the Windows program as a zip and kestrin-convert as a .deb, in dist/.
dist: native win32
	rm -rf dist
	cd $(BUILD)/win32 && cpack -G ZIP
	cd $(BUILD)/native && cpack -G DEB

clean:
	rm -rf $(BUILD) dist
