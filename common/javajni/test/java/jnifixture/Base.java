package jnifixture;

public class Base {
  public String who() { return "base"; }
}
