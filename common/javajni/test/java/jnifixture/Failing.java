package jnifixture;

// Instance methods that throw.
public class Failing {
  public int getCount() { throw new IllegalStateException("no count"); }
  public String name() { throw new UnsupportedOperationException("no name"); }
}
