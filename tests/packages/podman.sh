#!/bin/sh
# Starts a server as a host does from an OCI image, `podman run -i --rm IMAGE`, with the settings
# this machine needs: runc and cgroupfs (crun refuses its cgroup layout) and limits within its
# own hard limits.
exec podman --runtime runc --cgroup-manager=cgroupfs run --quiet -i --rm --ulimit nofile=1024:1024 \
  --ulimit nproc=1000:1000 "$1"
