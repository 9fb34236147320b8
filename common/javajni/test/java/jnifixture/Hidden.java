package jnifixture;

import java.util.List;

// Only a private constructor; a method returning a parameterised list in a class without type
// variables.
public class Hidden {
  private Hidden() {}
  public List<String> names() { return null; }
  public boolean equals(Object other, int depth) { return false; }
}
