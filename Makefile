# Quick start: `make example` and `make test`. Both set up everything they need first.
BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
FIPS_ENV := $(BUILD)/fips.env
PACKAGES := cmake make g++ libssl-dev openssl libgtest-dev perl ca-certificates

# Runs a command with the environment that selects the FIPS provider.
with_fips = set -a && . $(abspath $(FIPS_ENV)) && set +a &&

.PHONY: all deps fips build example test clean

all: build

deps:
	@scripts/install-packages.sh $(PACKAGES)

fips: deps
	@scripts/fips-provider.sh $(FIPS_ENV)

build: fips
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

example: build
	@mkdir -p examples/rsp
	@cd examples && $(with_fips) ../$(BUILD)/tls-kdf-vectors -d req.txt >../$(BUILD)/example-trace.txt
	@echo "Responses written to examples/rsp/:"
	@ls -1 examples/rsp/*.rsp | sed 's/^/  /'
	@echo "Trace of the run: $(BUILD)/example-trace.txt"

test: build
	@$(with_fips) ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) examples/rsp
