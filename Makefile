# Thin wrapper around CMake: `make` builds build/quorvel, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all quorvel run test test-sanitize clean

all: quorvel

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

quorvel: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: quorvel
	$(BUILD)/quorvel

test: quorvel
	cd $(BUILD) && ctest --output-on-failure

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure

clean:
	rm -rf $(BUILD) build-sanitize
