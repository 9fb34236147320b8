package jnifixture;

public class BadToString {
  @Override
  public String toString() { throw new UnsupportedOperationException("no text"); }
}
