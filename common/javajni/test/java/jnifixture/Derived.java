package jnifixture;

public class Derived extends Base {
  @Override
  public String who() { return "derived"; }
}
