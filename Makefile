# Thin wrapper around CMake: `make` builds build/quorvel, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all quorvel run test test-sanitize fuzz install clean

all: quorvel

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

quorvel: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: quorvel
	$(BUILD)/quorvel

test: quorvel
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every test again under AddressSanitizer and UndefinedBehaviorSanitizer,
# with the store's invariant checks on.
test-sanitize:
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON -DQUORVEL_CHECK=ON
	cmake --build build-sanitize -j $(JOBS)
	cd build-sanitize && ctest --output-on-failure -j $(JOBS)

# Fuzzing with clang's libFuzzer: each target runs FUZZ_SECONDS on its corpus,
# with the store's checks on (the evaluation target recounts the store
# after every input).
# FUZZ_POOLS=ON fuzzes with the block pools of the optimised build instead of
# one heap block per node.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= reader numbers eval
FUZZ_POOLS ?= OFF
fuzz:
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DQUORVEL_FUZZ=ON -DQUORVEL_FUZZ_POOLS=$(FUZZ_POOLS) -DQUORVEL_CHECK=ON
	for t in $(FUZZ_TARGETS); do cmake --build build-fuzz -j $(JOBS) --target fuzz_$$t || exit 1; done
	fuzz/seeds-from-cases.sh build-fuzz/seeds-eval
	for t in $(FUZZ_TARGETS); do mkdir -p build-fuzz/corpus-$$t && \
	  if [ $$t = eval ]; then extra="-dict=fuzz/eval.dict build-fuzz/seeds-eval"; else extra=; fi && \
	  build-fuzz/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -max_len=4096 build-fuzz/corpus-$$t fuzz/corpus/$$t $$extra || exit 1; done

# Installs build/quorvel into $(PREFIX)/bin and the manual page into
# $(PREFIX)/share/man/man1.
PREFIX ?= /usr/local
install: quorvel
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) build-sanitize build-fuzz
