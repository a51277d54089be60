#!/bin/sh
# Starts a server as a host does from npm: `npx --no-install <command>`, in the folder where the
# packages are installed (SERVER_FOLDER).
cd "$SERVER_FOLDER" && exec npx --no-install "$1"
