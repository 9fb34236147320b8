// A part an engine keeps and stops with itself, made by a layer above the engine (the
// peer-to-peer manager) through the part factory the engine is given: the engine knows of it only
// that it stops.
#pragma once

class QvfsxCacheEnginePart {
 public:
  virtual ~QvfsxCacheEnginePart() = default;
  // Ends what the part runs (its threads); the part is not used again.
  virtual void stop() = 0;
};
