// The release table (packaging/release.json) for the Node programs, with the names made from it:
// what is released is written there once.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const release = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), 'release.json'), 'utf8'));
export const { version, homepage } = release;
export const servers = release.servers.map((server) => server.name);
export const programs = [...servers, ...release.tools];
// A server's name in the MCP registry: the namespace that the registry verifies for the
// repository, then the server.
export const registryName = (server) => `${release.registryNamespace}/${server}`;
export const npmName = (name) => `${release.npmScope}/${name}`;
export const imageName = (server) => `${release.imageRepository}/${server}`;
